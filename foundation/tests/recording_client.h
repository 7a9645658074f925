/*
 * Turns the hook calls of a TSocketClient into a list of named events, so a test can check
 * afterwards what happened and in what order. Hooks with an optional callback record their event
 * first, so the callback already finds it in the list. Arriving bytes are gathered apart from the
 * events, either handed in through DoReceived or read from the socket in DoDataAvailable. One
 * mutex guards both, so a test thread may look while hooks run; the callbacks have no lock and
 * should be set before hooks can run.
 */
#pragma once

// A client that records its hooks, for the socket server and connection tests.

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/socket_client.h"

class TRecordingClient : public quillan::foundation::TSocketClient {
public:
    // Receives: takes what arrives through DoReceived instead of reading in DoDataAvailable.
    explicit TRecordingClient(bool Receives = false) : FReceives(Receives) {}
    // Shutdown belongs here, not in the base: once this destructor is done, the overrides and the
    // recorded lists are gone, and a late hook could no longer reach them.
    ~TRecordingClient() override { Shutdown(); }

    std::vector<std::string> Events() const {
        std::lock_guard lock(FEventsLock);
        return FEvents;
    }
    int Count(const std::string& Event) const {
        std::lock_guard lock(FEventsLock);
        return static_cast<int>(std::count(FEvents.begin(), FEvents.end(), Event));
    }
    std::string Received() const {
        std::lock_guard lock(FEventsLock);
        return FReceived;
    }

    // Optional behaviour of the hooks.
    std::function<void(TRecordingClient&)> OnData;       // after the bytes were read
    std::function<void(TRecordingClient&)> OnReconnect;
    std::function<void(TRecordingClient&)> OnNOOP;
    std::function<void(TRecordingClient&)> OnSendTimeout;
    std::function<void(TRecordingClient&)> OnAccepted;
    std::function<void(TRecordingClient&)> OnPeerFinished;

    void Record(const std::string& Event) {
        std::lock_guard lock(FEventsLock);
        FEvents.push_back(Event);
    }

protected:
    void DoReaderStart() override { Record("ReaderStart"); }
    void DoAccepted() override {
        Record("Accepted");
        if (OnAccepted) OnAccepted(*this);
    }
    void DoDisconnected() override { Record("Disconnected"); }
    void DoPeerFinished() override {
        Record("PeerFinished");
        if (OnPeerFinished) OnPeerFinished(*this);
    }
    void DoConnectFailed() override { Record("ConnectFailed"); }
    void DoResolveFailed() override { Record("ResolveFailed"); }
    void DoConnected() override { Record("Connected"); }
    bool ReceivesBytes() const override { return FReceives; }
    void DoReceived(const char* Data, int Size) override {
        {
            std::lock_guard lock(FEventsLock);
            FReceived.append(Data, static_cast<size_t>(Size));
        }
        // Called after the lock is released, since a callback may ask for Received() or Count(),
        // which take the same non-recursive mutex and would deadlock.
        if (OnData) OnData(*this);
    }
    void DoDataAvailable() override {
        char buffer[4096];
        // A datagram read must also take the sender's address and port, which are dropped here.
        const int n = Socket()->UDP() ? [&] {
            uint32_t from;
            uint16_t port;
            return Socket()->ReadFrom(buffer, sizeof buffer, from, port);
        }()
                                      : Socket()->Read(buffer, sizeof buffer);
        if (n > 0) {
            std::lock_guard lock(FEventsLock);
            FReceived.append(buffer, static_cast<size_t>(n));
        }
        // Runs even when the read gave nothing, so a callback can't assume new bytes.
        if (OnData) OnData(*this);
    }
    void DoSendNOOP() override {
        Record("NOOP");
        if (OnNOOP) OnNOOP(*this);
    }
    void DoReconnect() override {
        Record("Reconnect");
        if (OnReconnect) OnReconnect(*this);
    }
    void DoStateChanged() override { Record("State" + std::to_string(State())); }
    void DoSendTimeout() override {
        Record("SendTimeout");
        if (OnSendTimeout) OnSendTimeout(*this);
    }

private:
    const bool FReceives;
    mutable std::mutex FEventsLock;
    std::vector<std::string> FEvents;
    std::string FReceived;
};
