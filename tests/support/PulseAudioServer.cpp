/*
 * Runs a pulseaudio process on a socket inside a temporary folder and reaches it only through
 * child processes: pactl for control, pacat for playback and recording. The constructor points
 * PULSE_SERVER at that socket, forks the server and polls it until it answers; the destructor ends
 * the children and puts the variable back. Each child is kept as a pid where -1 means none, so
 * stopping or waiting for something that never started does nothing. Recorded sound travels
 * through a file in the same folder, which is read only after its pacat has exited.
 */
#include "support/PulseAudioServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace TestSupport {
namespace {

// Starts a program found through PATH and returns its pid, or -1 if it could not be started. Its
// standard output goes to the named file, emptied first, or is dropped when no name is given. The
// given environment entries come before the inherited ones. The caller has to reap the pid with
// waitFor or stop.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& output = {},
            const std::vector<std::string>& environment = {})
{
    // The arrays hold pointers into the caller's strings and end with a null pointer, as exec
    // expects; the strings must stay unchanged until posix_spawnp returns.
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends and returns its exit code. A pid of -1, a failed wait and a death by
// signal all give -1, so a caller testing for 0 also catches a program that never started.
int waitFor(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks the child to end, reaps it and clears the pid. Clearing matters: a second call would
// otherwise signal a number the system may have given to another process.
void stop(pid_t& pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitFor(pid);
    pid = -1;
}

} // namespace

PulseAudioServer::PulseAudioServer()
{
    if (const char* previous = std::getenv("PULSE_SERVER")) {
        hadPreviousServer_ = true;
        previousServer_ = previous;
    }
    const auto socket = folder_.path() / "native";
    const auto script = folder_.path() / "default.pa";
    std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string()
                          << "\nload-module module-null-sink sink_name=korvane_test\n"
                             "set-default-sink korvane_test\nset-default-source korvane_test.monitor\n";
    // Set before the environment is copied below, and inherited by each pactl and pacat that spawn
    // starts, which is how they find this server.
    setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    // Its state and cookie stay in the folder, not in the home folder (the first entry of a name wins).
    const auto home = folder_.path().string();
    // The server goes with the test, also when the test dies without its destructors: the kernel
    // ends it with its parent, and it ends itself after a minute without clients.
    const std::vector<std::string> arguments{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=60",
                                             "--use-pid-file=no", "--disable-shm=yes", "-F", script.string()};
    const std::vector<std::string> environment{"HOME=" + home, "PULSE_RUNTIME_PATH=" + home, "PULSE_STATE_PATH=" + home};
    // Both arrays are finished before the fork because growing a vector allocates memory, which
    // the child may not do.
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    // Taken before the fork for the child to compare: had the parent died before prctl ran, no
    // death signal would come, and the changed parent pid is the only sign of it.
    const pid_t parent = getpid();
    server_ = fork();
    if (server_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve("/usr/bin/pulseaudio", argv.data(), envp.data());
        _exit(127);
    }
    if (server_ <= 0) {
        error_ = "pulseaudio could not be started";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A pactl that cannot start gives -1 and is retried like a server that is not ready yet, so
    // either case ends at the deadline. The server's pid is kept then, and the destructor still
    // stops it.
    while (pactl({"info"}) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "pulseaudio did not answer within 10 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PulseAudioServer::~PulseAudioServer()
{
    // The clients go before the server they are connected to, and all of them before folder_,
    // which is destroyed after this body.
    stop(player_);
    stop(recorder_);
    stop(server_);
    if (hadPreviousServer_)
        setenv("PULSE_SERVER", previousServer_.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

int PulseAudioServer::pactl(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return waitFor(spawn(command));
}

void PulseAudioServer::play(const std::filesystem::path& raw, int rate)
{
    // Playbacks never overlap: a second call blocks until the first sound has ended.
    waitForPlayback();
    player_ = spawn({"pacat", "--playback", "--raw", "--format=s16le", "--channels=1", "--rate=" + std::to_string(rate),
                     "--device=korvane_test", raw.string()});
}

void PulseAudioServer::waitForPlayback()
{
    waitFor(player_);
    player_ = -1;
}

void PulseAudioServer::startRecording()
{
    // An earlier recording is ended first, since the new one empties and writes the same file.
    stop(recorder_);
    recorder_ = spawn({"pacat", "--record", "--raw", "--format=s16le", "--channels=1", "--rate=16000",
                       "--latency-msec=20", "--device=korvane_test.monitor"},
                      (folder_.path() / "recorded.raw").string());
}

std::vector<std::int16_t> PulseAudioServer::recorded()
{
    // Stopping also waits for pacat to exit, so nothing is still being written when the file is
    // read.
    stop(recorder_);
    std::ifstream in(folder_.path() / "recorded.raw", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // An odd last byte is dropped: 7 bytes give 3 samples and 6 bytes copied. A missing file gives
    // no samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

void PulseAudioServer::removeSink() { pactl({"unload-module", "module-null-sink"}); }

} // namespace TestSupport
