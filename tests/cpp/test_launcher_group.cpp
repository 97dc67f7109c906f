// A started browser is followed and ended by its process group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser/launcher.hpp"

namespace {

// A child in a process group of its own that runs until signalled; ready
// once the child has set itself up.
pid_t start_group(bool ignore_term) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    if (ignore_term) ::signal(SIGTERM, SIG_IGN);
    ssize_t w = ::write(ready[1], "x", 1);
    (void)w;
    for (;;) ::pause();
  }
  ::setpgid(child, child);
  ::close(ready[1]);
  char c;
  ssize_t r = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  return r == 1 ? child : -1;
}

TEST(StartedBrowser, AGroupLeftOnlyWithUnreapedProcessesHasExited) {
  pid_t child = start_group(false);
  ASSERT_GT(child, 1);
  qv::StartedBrowser browser(child);
  EXPECT_TRUE(browser.launched());
  EXPECT_FALSE(browser.exited());
  ::kill(child, SIGKILL);
  siginfo_t info{};
  // Waits for the end without reaping: the child stays in its group as a zombie.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(browser.exited());
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(browser.exited());
  EXPECT_FALSE(qv::StartedBrowser().launched());
  EXPECT_FALSE(qv::StartedBrowser().exited());
}

TEST(StartedBrowser, CloseEndsTheGroupAndKillsWhatIgnoresTerm) {
  for (bool ignore_term : {false, true}) {
    pid_t child = start_group(ignore_term);
    ASSERT_GT(child, 1);
    qv::StartedBrowser(child).close();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), child) << "still running; ignore_term=" << ignore_term;
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), ignore_term ? SIGKILL : SIGTERM);
  }
}

}  // namespace
