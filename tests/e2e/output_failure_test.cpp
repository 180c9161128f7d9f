// End-to-end tests of a run whose standard output cannot be written: a full device, a
// closed descriptor, a pipe whose reader has gone. Each such run ends with exit code 1,
// while the same run into a pipe that is read gives its listing and 0.
#include "e2e_runner.h"

namespace {

using e2e::Sandbox;

// Where the standard output of one run goes.
enum class Sink { ReadPipe, DevFull, Closed, DeadPipe };

// Runs fcomp with args in the sandbox's work directory, standard output sent to sink,
// SIGPIPE ignored (as a shell with `trap '' PIPE` leaves it), standard error and input
// as in every other run. Returns the exit code (-1 when it did not exit normally) and
// sets *printed to what a read pipe received.
int runInto(const Sandbox& box, Sink sink, const std::vector<std::string>& args,
            std::string* printed) {
    int out[2];
    if (pipe(out) != 0) return -2;
    std::vector<std::string> argv = {box.bin + "/fcomp"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (sink == Sink::DeadPipe) close(out[0]);  // nobody will ever read
    int full = sink == Sink::DevFull ? open("/dev/full", O_WRONLY) : -1;
    e2e::Launch how;
    how.streams[0] = open("/dev/null", O_RDONLY);
    how.streams[1] = sink == Sink::DevFull ? full : sink == Sink::Closed ? -1 : out[1];
    how.streams[2] = open("/dev/null", O_WRONLY);
    how.ignoreSigpipe = true;
    pid_t child = e2e::launch(argv, box.work, box.environment({}), how);
    close(how.streams[0]);
    close(how.streams[2]);
    if (full >= 0) close(full);
    close(out[1]);
    if (sink == Sink::ReadPipe) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) printed->append(buffer, static_cast<size_t>(n));
    }
    if (sink != Sink::DeadPipe) close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputFailure, AnUnwritableStandardOutputEndsWithExitOne) {
    Sandbox box;
    box.write("a.txt", "one\ntwo\nthree\n");
    box.write("b.txt", "one\nTWO\nthree\n");
    // A listing of some 400 KB, so that writes fail while the run goes on, not only in
    // the last flush.
    std::string big1, big2;
    for (int i = 0; i < 5000; ++i) {
        big1 += "line " + std::to_string(i) + " of the first text, long enough to fill a row\n";
        big2 += "LINE " + std::to_string(i) + " of the other text, long enough to fill a row\n";
    }
    box.write("big1.txt", big1);
    box.write("big2.txt", big2);
    const std::vector<std::vector<std::string>> runs = {
        {"a.txt", "b.txt"}, {"a.txt", "a.txt"}, {"/A", "/N", "big1.txt", "big2.txt"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        std::string printed;
        int readStatus = runInto(box, Sink::ReadPipe, args, &printed);
        EXPECT_FALSE(printed.empty());
        const struct {
            const char* what;
            Sink sink;
        } sinks[] = {{"/dev/full", Sink::DevFull}, {"closed", Sink::Closed}, {"no reader", Sink::DeadPipe}};
        for (const auto& s : sinks) {
            SCOPED_TRACE(s.what);
            std::string ignored;
            EXPECT_EQ(runInto(box, s.sink, args, &ignored), 1);
        }
        // The same run succeeds when its output is read.
        EXPECT_EQ(readStatus, 0);
        // Under /E an unwritable output is trouble, whether the sides differ or not.
        std::vector<std::string> withE = {"/E"};
        withE.insert(withE.end(), args.begin(), args.end());
        std::string ignored;
        EXPECT_EQ(runInto(box, Sink::DevFull, withE, &ignored), 2);
        EXPECT_EQ(runInto(box, Sink::DeadPipe, withE, &ignored), 2);
    }
}

// A listing of some megabytes into a file that can take only its first bytes, as on a
// disk that fills while the listing is written: cut within the first buffer of the
// listing's output and within later ones, which its writer thread writes. The file
// holds exactly the listing's front up to the limit, the run ends with exit code 1, and
// what it says on standard error is what it says when the listing is written whole.
TEST(OutputFailure, AListingCutByAFullDiskIsItsFrontAndExitOne) {
    Sandbox box;
    std::string first, second;
    for (int i = 0; i < 40000; ++i) {
        first += "line " + std::to_string(i) + " of the first text, long enough to fill a row\n";
        second += "LINE " + std::to_string(i) + " of the other text, long enough to fill a row\n";
    }
    box.write("big1.txt", first);
    box.write("big2.txt", second);
    const std::vector<std::string> args = {box.bin + "/fcomp", "/N", "big1.txt", "big2.txt"};
    // Runs the listing into out.txt, no larger than limit bytes (-1: no limit); gives
    // the exit code and puts the file's bytes and standard error's into the strings.
    auto runLimited = [&](long long limit, std::string* written, std::string* errors) {
        const std::string outPath = box.work + "/out.txt";
        const std::string errPath = box.work + "/err.txt";
        e2e::Launch how;
        how.streams[0] = open("/dev/null", O_RDONLY);
        how.streams[1] = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        how.streams[2] = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        how.fileSizeLimit = limit;
        pid_t child = e2e::launch(args, box.work, box.environment({}), how);
        for (int fd : how.streams) close(fd);
        int status = 0;
        waitpid(child, &status, 0);
        *written = box.read("out.txt");
        *errors = box.read("err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string whole, wholeErrors;
    ASSERT_EQ(runLimited(-1, &whole, &wholeErrors), 0);
    ASSERT_GT(whole.size(), 3000000u);
    for (long long limit : {0LL, 4096LL, 100001LL, 1000003LL, 2500000LL}) {
        SCOPED_TRACE(limit);
        std::string written, errors;
        EXPECT_EQ(runLimited(limit, &written, &errors), 1);
        ASSERT_EQ(written.size(), static_cast<std::size_t>(limit));
        EXPECT_TRUE(whole.compare(0, written.size(), written) == 0) << "not the listing's front";
        EXPECT_EQ(errors, wholeErrors);
    }
}

}  // namespace
