// A fault that reaches the top of a lockdoor run: exit code 125 and one failure
// record, whatever was thrown; a run that ends by itself keeps its own code.
#include "launcher/fault_end.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/base/exit_codes.h"

namespace nodeguard::launcher {
namespace {

// Keeps the records of one run in the order they were logged. The sink holds a pointer to this
// object, so the object must stay in place and outlive every call of the sink.
struct Logged {
  std::vector<host::LogLine> lines;
  std::function<void(const host::LogLine&)> Sink() {
    return [this](const host::LogLine& line) { lines.push_back(line); };
  }
};

TEST(FaultEnd, ARunThatEndsByItselfKeepsItsCodeAndLogsNothing) {
  // kExitFailed is in the list because a run may return that code itself: it passes through with
  // no record, so only the record tells a fault from such an end.
  for (const int code : {0, 1, 2, kExitFailed, 143}) {
    Logged log;
    EXPECT_EQ(EndFaultsAsFailure([code] { return code; }, log.Sink()), code);
    EXPECT_TRUE(log.lines.empty());
  }
}

TEST(FaultEnd, AnEscapingExceptionEndsWith125AndOneFailureRecord) {
  struct Case {
    const char* what;
    std::function<int()> run;
    std::string text;
  };
  // Each lambda spells out its int result: a body that only throws would be deduced as void and
  // not fit std::function<int()>.
  const std::vector<Case> cases = {
      {"memory", [] () -> int { throw std::bad_alloc(); }, "unexpected failure: std::bad_alloc"},
      {"a thread", [] () -> int {
         // what() joins the given text and the error code's message, hence "thread: Resource
         // temporarily unavailable".
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                 "thread");
       },
       "unexpected failure: thread: Resource temporarily unavailable"},
      {"a run-time error", [] () -> int { throw std::runtime_error("the table is full"); },
       "unexpected failure: the table is full"},
      {"no std::exception", [] () -> int { throw 42; },
       "unexpected failure: an exception of unknown kind"},
  };
  for (const Case& fault : cases) {
    SCOPED_TRACE(fault.what);
    Logged log;
    EXPECT_EQ(EndFaultsAsFailure(fault.run, log.Sink()), kExitFailed);
    // Stops here on an empty log, since lines[0] below needs a record.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].failure);
    EXPECT_EQ(log.lines[0].text, fault.text);
  }
}

}  // namespace
}  // namespace nodeguard::launcher
