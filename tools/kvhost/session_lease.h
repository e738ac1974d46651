// The session a command talks through: one opened for it alone, or the one
// `kvhost shell` keeps open for every command it runs, so that the link is
// set up once and not per command.
#pragma once

#include <memory>

#include "client/session.h"

namespace kvhost {

using namespace kvclient;

// Outside a shell: leaves `options` as given. In a shell: a port, rate,
// framing, log or library other than the shell's is a usage error (false);
// otherwise `options` becomes the shell's link with the command's
// per-request settings, those left at their defaults being the shell's, and
// the shell's --trace and --quiet added.
bool resolve_connection(ConnectionOptions& options, Failure& failure);

class SessionLease {
  public:
    SessionLease() = default;
    SessionLease(const SessionLease&) = delete;
    SessionLease& operator=(const SessionLease&) = delete;
    // The shell's session outlives the command: it forgets the command's
    // handlers.
    ~SessionLease();
    // Opens the command's own session, or takes the shell's with the
    // request settings of `options` (resolved first).
    bool open(const ConnectionOptions& options, Failure& failure);
    Session& session() { return shared_ != nullptr ? *shared_ : *own_; }

  private:
    std::unique_ptr<Session> own_;
    Session* shared_ = nullptr;
};

// The shell's session while it runs commands; nullptr when none.
void share_session(Session* session);
bool in_shell();

}  // namespace kvhost
