/*
 * Moves the channel's sender into shared constant storage once; posting hands back the channel's
 * own answer.
 */
#include "event_loop/message_sender.hpp"

#include <utility>

#include "platform/channel.hpp"

namespace tovik {

MessageSender::MessageSender(platform::Sender<Msg> sender)
    : m_sender(std::make_shared<const platform::Sender<Msg>>(std::move(sender))) {}

bool MessageSender::post(Msg message) const { return m_sender->send(std::move(message)); }

}  // namespace tovik
