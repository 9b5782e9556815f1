#pragma once
// What the whole-program tests of the toolkit's Wayland code share: a client driven by a reactor
// the way the toolkit drives its connection, and pixels of a screenshot of the compositor.

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/reactor.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik::e2e {

using namespace std::chrono_literals;
using platform::Clock;
using platform::Connection;
using platform::LoopError;
using platform::Reactor;
using platform::Registry;
using platform::SourceToken;
using platform::VersionRange;
using platform::WlPtr;
using platform::WlTraits;

// A connection with its registry, driven by a reactor the way the toolkit drives it.
struct Client {
    Client() {
        auto connected = Connection::connect();
        if (!connected) throw std::runtime_error(connected.error().to_string());
        connection = std::move(*connected);
        registry = std::move(*Registry::create(*connection));
        reactor = std::move(*Reactor::create());
        wayland_source = *add_wayland_source(*reactor, *connection);
    }
    ~Client() { reactor->remove(wayland_source); }

    template <typename T>
    WlPtr<T> bind(VersionRange range) {
        auto bound = registry->bind<T>(range);
        EXPECT_TRUE(bound.has_value()) << WlTraits<T>::interface().name;
        return bound ? std::move(*bound) : nullptr;
    }

    // Turns the loop until `done` holds; false after `limit` or on a failed turn.
    bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            auto turned = reactor->dispatch(deadline - Clock::now());
            if (!turned) {
                last_error = turned.error();
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<Connection> connection;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<Reactor> reactor;
    SourceToken wayland_source;
    std::optional<LoopError> last_error;
};

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One pixel of a grim screenshot of the whole output.
inline std::optional<Rgb> screenshot_pixel(int x, int y) {
    FILE* pipe = ::popen("env -u WAYLAND_DEBUG grim -t ppm -", "r");
    if (!pipe) return std::nullopt;
    std::string data;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) data.append(chunk, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    int width = 0, height = 0, max = 0, header = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &max, &header) != 3 ||
        max != 255)
        return std::nullopt;
    size_t at = static_cast<size_t>(header) + 1 + (static_cast<size_t>(y) * width + x) * 3;
    if (x >= width || y >= height || at + 3 > data.size()) return std::nullopt;
    auto byte = [&](size_t i) {
        return static_cast<int>(static_cast<unsigned char>(data[at + i]));
    };
    return Rgb{byte(0), byte(1), byte(2)};
}

}  // namespace tovik::e2e
