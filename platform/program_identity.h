#pragma once
// What the host says of a program outside its run, and what the sysop's log
// tells of its run.

namespace nodeguard::host {

struct ProgramIdentity {
  const char* name;   // the log's ident, and the name in messages and in --version
  const char* help;   // the text of --help
  // Its run writes the marker (lockstamp): the log of any other end says that
  // the marker was not written.
  bool writesMarker;
};

}  // namespace nodeguard::host
