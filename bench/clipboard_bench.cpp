// Copied text handed to a reading client: the text becomes the shared clipboard text, the
// loop's writer takes a requester's pipe and writes it from the reactor's turns as the pipe
// drains, and a client on another thread reads it to the end. Timed from the offer to the
// client's end of file, for 1 MiB and 16 MiB of text. The text is made outside the time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "platform/pipe_transfer.hpp"

namespace {

using tovik::platform::TransferEnd;

void BM_OfferAndHandOver(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    const size_t size = static_cast<size_t>(state.range(0));
    std::unique_ptr<tovik::platform::Reactor> reactor = std::move(*tovik::platform::Reactor::create());
    tovik::platform::PipeWriters writers;
    for (auto _ : state) {
        std::string copied(size, 'a');
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2");
            break;
        }
        size_t received = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread client([fd = fds[0], &received] {
            std::string buffer(1 << 16, '\0');
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) received += static_cast<size_t>(n);
            ::close(fd);
        });
        const tovik::platform::SharedText text = std::make_shared<const std::string>(std::move(copied));
        std::optional<TransferEnd> end;
        if (!writers.start(*reactor, tovik::platform::UniqueFd(fds[1]), text, [&](TransferEnd e) { end = e; })) {
            state.SkipWithError("start");
            client.join();
            break;
        }
        while (!end) (void)reactor->dispatch(std::chrono::seconds(1));
        client.join();
        const auto stop = std::chrono::steady_clock::now();
        if (*end != TransferEnd::Complete || received != size) state.SkipWithError("incomplete transfer");
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OfferAndHandOver)->Arg(1 << 20)->Arg(16 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
