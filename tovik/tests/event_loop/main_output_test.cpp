// The main layer surface and the outputs it is shown on, over the recording compositor with two
// outputs: when the output under it goes, it is made again on the other one or waits for the
// next one announced, saying so in one line; a closed event while its output stays ends the run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/recording_compositor.hpp"
#include "event_loop/startup.hpp"
#include "event_loop/turn.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"

namespace tovik {
namespace {

using test_support::RecordingCompositor;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Event opcodes of wl_output and zwlr_layer_surface_v1.
constexpr uint32_t OUTPUT_GEOMETRY = 0, OUTPUT_MODE = 1, OUTPUT_DONE = 2, OUTPUT_NAME = 4;
constexpr uint32_t LAYER_CONFIGURE = 0, LAYER_CLOSED = 1;

// Each output bound is described at once as OUT-1, OUT-2, ... in the order of the binds.
std::atomic<int> outputs_bound{0};
void describe_output(wl_resource* output) {
    const std::string name = "OUT-" + std::to_string(++outputs_bound);
    wl_resource_post_event(output, OUTPUT_GEOMETRY, 0, 0, 0, 0, 0, "make", "model", 0);
    wl_resource_post_event(output, OUTPUT_MODE, 3u, 640, 480, 60000);
    wl_resource_post_event(output, OUTPUT_NAME, name.c_str());
    wl_resource_post_event(output, OUTPUT_DONE);
}

class QuietApp final : public App {
public:
    std::string app_id() const override { return "org.example.outputs"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

// The lines of `text` that tell where the main surface went.
std::vector<std::string> moves(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("tovik: the main surface")) out.push_back(line);
    return out;
}

struct Outputs {
    static constexpr size_t kFirst = 4;  // the index of the first output's global
    RecordingCompositor server{{{&wl_compositor_interface, 4},
                                {&wl_shm_interface, 1},
                                {&xdg_wm_base_interface, 2},
                                {&zwlr_layer_shell_v1_interface, 4},
                                {&wl_output_interface, 4, describe_output},
                                {&wl_output_interface, 4, describe_output}}};
    tovik::Run run;
    std::vector<unsigned> output_ids;  // the client's wl_output objects, in the order bound
    unsigned layer = 0;                // the main layer surface now
    unsigned serial = 100;

    Outputs() {
        outputs_bound = 0;
        setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(start(run, std::make_unique<QuietApp>()));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(where(), 0);
        show();
    }

    // Answers what was sent since the last look; the index of the output the newest main layer
    // surface was made on, -1 when none was made.
    int where() {
        // An output announced now takes three: its bind, its description, what answers it.
        for (int trip = 0; trip < 3; ++trip) EXPECT_TRUE(run.connection->roundtrip());
        int made_on = -1;
        for (const std::string& line : server.take()) {
            unsigned id = 0, surface = 0, output = 0;
            if (line.find("\"wl_output\"") != std::string::npos &&
                std::sscanf(line.c_str(), "wl_registry@%*u.bind %*u \"wl_output\" %*u new@%u", &id) == 1)
                output_ids.push_back(id);
            if (std::sscanf(line.c_str(), "zwlr_layer_shell_v1@%*u.get_layer_surface new@%u @%u @%u", &id, &surface,
                            &output) == 3) {
                layer = id;
                for (size_t i = 0; i < output_ids.size(); ++i)
                    if (output_ids[i] == output) made_on = static_cast<int>(i);
            }
        }
        return made_on;
    }

    // Configures the main layer surface and draws it; whether a frame was committed.
    bool show() {
        ++serial;
        server.with_client([&](wl_client* client) {
            // None after the surface went with its output.
            if (wl_resource* surface = RecordingCompositor::object(client, layer))
                wl_resource_post_event(surface, LAYER_CONFIGURE, serial, 640u, 480u);
        });
        EXPECT_TRUE(run.connection->roundtrip());
        finish_turn(*run.app_data);
        EXPECT_TRUE(run.connection->roundtrip());
        bool attached = false;
        for (const std::string& line : server.take()) attached = attached || line.find(".attach ") != std::string::npos;
        return attached;
    }

    void closed() {
        server.with_client([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, layer), LAYER_CLOSED);
        });
    }
};

TEST(MainOutput, TheMainSurfaceMovesToAnotherOutputWhenItsOwnGoes) {
    struct Case {
        const char* name;
        bool closed_first;  // the compositor closes the surface before it withdraws the output
    };
    for (const Case& c : {Case{"the output withdrawn", false}, Case{"closed, then the output withdrawn", true}}) {
        SCOPED_TRACE(c.name);
        Outputs outputs;
        const unsigned first_layer = outputs.layer;
        testing::internal::CaptureStderr();
        if (c.closed_first) outputs.closed();
        outputs.server.remove_global(Outputs::kFirst);
        EXPECT_EQ(outputs.where(), 1) << "made again on the other output";
        EXPECT_THAT(moves(testing::internal::GetCapturedStderr()),
                    testing::ElementsAre("tovik: the main surface's output was removed; showing it on \"OUT-2\""));
        EXPECT_NE(outputs.layer, first_layer);
        EXPECT_FALSE(outputs.run.app_data->exit_requested);
        EXPECT_TRUE(outputs.show()) << "drawn on its new output";
        EXPECT_FALSE(outputs.run.app_data->exit_requested);
    }
}

TEST(MainOutput, WithNoOutputLeftTheMainSurfaceWaitsForTheNextOne) {
    Outputs outputs;
    testing::internal::CaptureStderr();
    outputs.server.remove_global(Outputs::kFirst + 1);
    EXPECT_EQ(outputs.where(), -1) << "another output going changes nothing";
    outputs.server.remove_global(Outputs::kFirst);
    EXPECT_EQ(outputs.where(), -1);
    EXPECT_THAT(moves(testing::internal::GetCapturedStderr()),
                testing::ElementsAre("tovik: the main surface's output was removed; waiting for another output"));
    EXPECT_FALSE(outputs.run.app_data->exit_requested);
    EXPECT_FALSE(outputs.show()) << "nothing to draw on";

    outputs.server.add_global({&wl_output_interface, 4, describe_output});
    EXPECT_EQ(outputs.where(), 2) << "made on the output announced next";
    EXPECT_TRUE(outputs.show());
    EXPECT_FALSE(outputs.run.app_data->exit_requested);
}

// The compositor asks the client to go: the output stays, and the round trip ends the run.
TEST(MainOutput, AClosedSurfaceWhoseOutputStaysEndsTheRun) {
    Outputs outputs;
    testing::internal::CaptureStderr();
    outputs.closed();
    EXPECT_EQ(outputs.where(), -1);
    EXPECT_THAT(moves(testing::internal::GetCapturedStderr()), testing::IsEmpty());
    EXPECT_TRUE(outputs.run.app_data->exit_requested);
}

}  // namespace
}  // namespace tovik
