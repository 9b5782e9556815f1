#pragma once
// Output tracking: every wl_output the compositor announces, now or later, is bound and
// described, with its xdg-output data (name, logical position and size) when the compositor
// offers xdg-output. The owner hears of an output once its description is first complete and
// again when it goes away; surfaces hear of the scale changes of the outputs they are on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/fwd.hpp"
#include "platform/wayland/global_list.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik::platform {

struct OutputInfo {
    std::string name;  // "HEADLESS-1"; from wl_output version 4 or xdg-output
    std::string description;
    int32_t x = 0, y = 0;                           // logical position in the compositor's space
    int32_t logical_width = 0, logical_height = 0;  // xdg-output; 0 without it
    int32_t mode_width = 0, mode_height = 0;        // current mode, in hardware pixels
    int32_t scale = 1;
    int32_t transform = 0;  // wl_output.transform
};

class Output {
public:
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    wl_output* wl() const { return m_output.get(); }
    uint32_t global_name() const { return m_global_name; }
    const OutputInfo& info() const { return m_info; }
    // The description has been completed at least once.
    bool ready() const { return m_ready; }

private:
    friend class Outputs;
    friend struct OutputListeners;
    Output() = default;

    WlPtr<wl_output> m_output;
    WlPtr<zxdg_output_v1> m_xdg_output;
    uint32_t m_global_name = 0;
    OutputInfo m_info;
    bool m_output_done = false;
    bool m_xdg_done = true;  // xdg-output before version 3 ends each description with its own done
    bool m_ready = false;
    int32_t m_done_scale = 1;  // the scale surfaces were last told about
    class Outputs* m_owner = nullptr;
};

class Outputs final {
public:
    struct Handlers {
        std::function<void(Output&)> on_new{};  // the description is complete for the first time
        std::function<void(Output&)> on_removed{};  // before the output is destroyed
    };

    // Binds wl_output within `outputs` and zxdg_output_manager_v1 within `xdg_output_manager` (when
    // offered) and follows the registry until destroyed.
    Outputs(Registry& registry, VersionRange outputs, VersionRange xdg_output_manager,
            Handlers handlers);
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // In the order the compositor announced them.
    const std::vector<std::unique_ptr<Output>>& list() const { return m_outputs.items(); }
    Output* find(const wl_output* output) const { return m_outputs.find(output); }

private:
    friend class Surface;
    friend struct OutputListeners;
    void attach(Surface& surface);
    void detach(Surface& surface);
    std::unique_ptr<Output> make_output(WlPtr<wl_output> proxy, const Global& global);
    void output_removed(Output& output);
    void description_done(Output& output);

    Handlers m_handlers;
    WlPtr<zxdg_output_manager_v1> m_xdg_output_manager;
    std::vector<Surface*> m_surfaces;
    GlobalList<Output> m_outputs;  // last: it is told of the outputs announced so far when made
};

}  // namespace tovik::platform
