#pragma once

// Runs one test of the running test program again in a process of its own, for what a
// single process cannot show: a lock held by another process, an environment read once.
// The child's standard input and output are pipes, so a test can wait for a line from it
// and end it by closing its input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vantrelle::test {

class ChildTest {
  public:
    // Starts the test named by `filter` with `environment` ("NAME=value") replacing or adding
    // variables, and `removed` names taken out of the environment.
    ChildTest(const std::string& filter, const std::vector<std::string>& environment,
              const std::vector<std::string>& removed = {}) {
        std::vector<std::string> env;
        auto kept = [&](std::string_view entry) {
            for (const std::string& name : removed)
                if (entry.substr(0, entry.find('=')) == name) return false;
            for (const std::string& added : environment)
                if (entry.substr(0, entry.find('=')) ==
                    std::string_view(added).substr(0, added.find('=')))
                    return false;
            return true;
        };
        for (char** e = environ; *e; ++e)
            if (kept(*e)) env.push_back(*e);
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int input[2], output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::string self = "/proc/self/exe";
        std::string filterArgument = "--gtest_filter=" + filter;
        char* argv[] = {self.data(), filterArgument.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        in_ = input[1];
        out_ = output[0];
    }
    ~ChildTest() { finish(); }

    // Reads the child's output until a line equals `line`; false when it ends first.
    bool waitForLine(std::string_view line) {
        std::string current;
        char c;
        while (::read(out_, &c, 1) == 1) {
            if (c != '\n') {
                current.push_back(c);
                continue;
            }
            if (current == line) return true;
            current.clear();
        }
        return false;
    }

    // Closes the child's input and waits for it; true when all its tests passed.
    bool finish() {
        if (pid_ <= 0) return passed_;
        ::close(in_);
        std::string rest;
        char buffer[4096];
        while (::read(out_, buffer, sizeof buffer) > 0) {
        }
        ::close(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        passed_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return passed_;
    }

  private:
    pid_t pid_ = 0;
    int in_ = -1;
    int out_ = -1;
    bool passed_ = false;
};

} // namespace vantrelle::test
