// An application-protocol client for tests against a real cross bar: it
// asks for its flow when connected and is ready at the confirm, which it
// keeps; every later message goes to keep(). A subclass's destructor stops
// the main thread itself, before its own members go.
#pragma once

#include "AppProtocol.h"

class FlowRequestingClient : public com_zir::AppProtocol {
public:
    FlowRequestingClient() : AppProtocol(OPTION_QUIET) {}

    void handleConnectionStateChange(com_zir::CSClient::State oldState, com_zir::CSClient::State newState) override
    {
        if (newState == com_zir::CSClient::CONNECTED)
            sendFlowControlMessage(FC_REQUEST);
        else
            AppProtocol::handleConnectionStateChange(oldState, newState);
    }
    void handleReceivedMessage(com_zir::RawMessage& message) override
    {
        if (message.getType() == com_zir::RawMessage::FLOW_CONTROL && message.getInt(0) == FC_CONFIRM &&
            getState() == com_zir::CSClient::CONNECTED) {
            confirm = message;
            setState(com_zir::CSClient::READY);
            return;
        }
        keep(message);
    }

    com_zir::RawMessage confirm; // written before ready, read after

protected:
    virtual void keep(com_zir::RawMessage& message) = 0;
};
