#pragma once
// The application's way into the loop from threads of its own: a worker that learns something
// (a network state, the time) posts a message, which wakes the loop and reaches App::on_message
// on the loop thread like a widget's message.

#include <memory>

#include "fwd.hpp"
#include "widget/msg.hpp"

namespace tovik {

// Handed to the application by App::on_start. Copies share one channel, and any thread may post
// at any time, also after the run, when nothing is delivered any more.
class MessageSender {
public:
    explicit MessageSender(platform::Sender<Msg> sender);

    // Queues `message` behind those posted before it and wakes the loop; false, and the message
    // dropped, once the run is over.
    bool post(Msg message) const;

private:
    std::shared_ptr<const platform::Sender<Msg>> m_sender;
};

}  // namespace tovik
