// The engine embedding for the cross-compile check only: no engine, so the window's start-up fails
// the way the program does when the view controller can't be created.
#include "engine_embedding.h"

namespace {
class StubEmbedding : public EngineEmbedding {
public:
    std::unique_ptr<ViewController> createViewController(int, int, const EngineProject&) override {
        return nullptr;
    }
    UINT monitorDpi(HMONITOR) override { return 96; }
    void setSubWindowCreatedCallback(std::function<void(ViewController&)>) override {}
    void dispatchDeepLink(HWND) override {}
    void resyncOutputStreams() override {}
};
} // namespace

EngineEmbedding& engineEmbedding() {
    static StubEmbedding embedding;
    return embedding;
}
