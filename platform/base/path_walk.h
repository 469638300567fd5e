#pragma once
// A host path walked one component at a time from directory descriptors, as every
// program of the package opens the files it reads or writes in directories that
// other local users may share. Nobody can redirect such a walk: a symbolic link in
// any component is followed only when its owner is the running user, root, or the
// owner of the directory that holds it (the kernel's rule for shared sticky
// directories, applied everywhere), and the owner checked and the target read are
// those of one and the same link, opened itself. The last component is opened as a
// regular file only, without ever blocking.

#include <string>
#include <string_view>

#include "platform/base/dos_entry_memo.h"
#include "platform/base/retry.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::host {

// How a path is spelled.
enum class PathSyntax {
  kDos,   // "\" and "/" separate; a name not there as spelled takes the DOS entry
  kHost,  // "/" separates; names as spelled
};

// What the last component is opened for.
enum class OpenPurpose {
  kRead,
  kCreate,     // written anew: made where it is not there, emptied where it holds bytes
  kOverwrite,  // the same, but what it holds is left for the writer to write over
               // and cut after its last byte (DosFile's close does): a file's bytes
               // cut to none make ext4 write the file out at its close
};

// Where a walk ended: the directory that holds the last component.
struct WalkedPath {
  int error = 0;        // a DOS error number; 0 when the directory was reached
  UniqueFd directory;   // the directory reached (O_PATH)
  std::string name;     // the last component as an open takes it; empty for none
  std::string shown;    // the host path, as found, for the sysop
  std::string why;      // the failure in the sysop's words
  int links = 0;        // symbolic links followed so far
  int hostError = 0;    // the errno of the step that failed; 0 when a rule refused it
  SignalRule rule = RetryAtOnce;  // the program's rule for a call a signal interrupts
  PathSyntax syntax = PathSyntax::kHost;
  DosEntryMemo* memo = nullptr;  // the run's choices of DOS entries; none to keep none
  off_t openedSize = 0;  // the size of the file OpenLastComponent opened, as it opened it
};

// Walks every directory of `path` and finds the name its last component takes.
// Calls a signal interrupts are made again by `rule`. A DOS name that is not
// there as spelled reads its directory once, or not at all when `memo` already
// knows the choice from an earlier read of the directory as it is.
WalkedPath WalkToLastComponent(std::string_view path, PathSyntax syntax, SignalRule rule,
                               DosEntryMemo* memo = nullptr);

// Walks `path` to the directory it names, its last component entered too.
WalkedPath WalkToDirectory(std::string_view path, PathSyntax syntax, SignalRule rule);

// True when the last component is a directory, or a link to one: a look to
// choose between EnterLastComponent and an open, which check everything again.
bool LastComponentIsDirectory(const WalkedPath& walked);

// Goes on into the last component as a directory, by the link rule: the
// directory reached is then the path's own, and `name` is empty. A DOS error
// number; `walked.why` says why on failure.
int EnterLastComponent(WalkedPath& walked);

// Makes `name`, an entry of the directory reached, the last component, as
// spelled: for an entry chosen from the directory's own listing.
void TakeEntry(WalkedPath& walked, std::string name);

// Makes the entry that an open of the DOS name `name` takes in the directory
// reached the last component: `name` as spelled when it is there, else the first
// entry in sorted order that matches it without case (as spelled when none does).
void TakeDosEntry(WalkedPath& walked, std::string_view name);

// Opens the last component of a walk that reached its directory: for reading,
// or created (an existing one cut to length zero once it is known to be a
// regular file). A DOS error number; `walked.why` says why on failure.
int OpenLastComponent(WalkedPath& walked, OpenPurpose purpose, UniqueFd& file);

}  // namespace nodeguard::host
