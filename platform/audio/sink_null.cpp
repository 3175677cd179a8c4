// "null": the clock moves in real time and nothing is rendered or played.
#include "platform/audio/sink.h"

namespace tonwerk::audio::detail {
namespace {

class NullSink final : public Sink {
public:
    std::string Describe() const override { return "no output (null): nothing is heard"; }
};

}  // namespace

std::unique_ptr<Sink> CreateNullSink(std::string_view, bool) { return std::make_unique<NullSink>(); }

}  // namespace tonwerk::audio::detail
