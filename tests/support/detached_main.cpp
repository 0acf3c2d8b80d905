// The main of the real-time tests: they run in a session of their own, with
// no controlling terminal, so that a message the library shows goes to
// standard error and never waits for Enter, whoever runs the tests.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (setsid() < 0) {
        // Already a process-group leader: a child can start the session.
        const pid_t child = fork();
        if (child < 0) return 2;
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
        }
        if (setsid() < 0) return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
