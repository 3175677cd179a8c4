// The test backend's output: a clock that only the test control moves (testing/test_backend.h).
#include "platform/audio/sink.h"

namespace tonwerk::audio::detail {
namespace {

class ManualSink final : public Sink {
public:
    Pace ClockPace() const override { return Pace::Manual; }
    std::string Describe() const override { return "the test backend's manual clock"; }
};

}  // namespace

std::unique_ptr<Sink> CreateManualSink(std::string_view, bool) { return std::make_unique<ManualSink>(); }

}  // namespace tonwerk::audio::detail
