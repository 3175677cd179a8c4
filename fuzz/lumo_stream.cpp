// Release 1.4's stream and memory file driven by the input as a program of operations, each
// checked against a plain model of the content: what the stream holds, what Read, ReadString
// and ReadU32 give and when they must fail, what a load from and a save to a file do.
// Reads may never touch memory outside the content, which AddressSanitizer watches.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "release14/lumo/MemoryFile.h"
#include "release14/lumo/StreamImpl.h"

namespace {

// Keeps one run's cost small: the content never grows beyond this, which is still more than
// one block of a new stream.
constexpr std::size_t kMaxContent = 300 * 1024;
constexpr int kMaxOperations = 64;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

class Program {
public:
    explicit Program(tonwerk::fuzz::InputReader& input)
        : input(input), stream(std::make_shared<lumo::StreamImpl>()), file(stream) {}

    void Run() {
        for (int step = 0; step < kMaxOperations && !input.Empty(); ++step) {
            Step(input.Byte() % 14);
            CheckState();
        }
    }

private:
    // Bytes for a write or a new content: a few from the input, repeated to the length asked.
    std::vector<unsigned char> Bytes(std::size_t length) {
        std::vector<unsigned char> bytes(length);
        const unsigned char seed = input.Byte();
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
        return bytes;
    }

    std::size_t Length() { return input.U32() % (kMaxContent / 4); }

    // Whether n bytes at the position lie within the content.
    bool Within(std::uint64_t n) const {
        const std::int64_t at = stream->Tell();
        return at >= 0 && static_cast<std::uint64_t>(at) <= model.size() && n <= model.size() - at;
    }

    void Step(unsigned operation) {
        switch (operation) {
        case 0: {  // SetData, copied
            const std::vector<unsigned char> bytes = Bytes(Length() % 4096);
            stream->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), true);
            model.assign(bytes.begin(), bytes.end());
            break;
        }
        case 1: {  // SetData over memory that outlives the stream's use of it
            borrowed = Bytes(Length() % 4096);
            stream->SetData(borrowed.data(), static_cast<std::uint32_t>(borrowed.size()), false);
            model.assign(borrowed.begin(), borrowed.end());
            break;
        }
        case 2: {  // Write appends
            const std::size_t length = std::min(Length(), kMaxContent - model.size());
            const std::vector<unsigned char> bytes = Bytes(length);
            stream->Write(bytes.data(), bytes.size());
            model.insert(model.end(), bytes.begin(), bytes.end());
            break;
        }
        case 3:
            Read(input.Byte() % 2 == 0 ? input.U32() % 1024 : input.U32());
            break;
        case 4:
            stream->Seek(static_cast<std::int32_t>(input.U32()));
            break;
        case 5:
            stream->Skip(static_cast<std::int32_t>(input.U32()));
            break;
        case 6:
            ReadString(input.Byte() % 2 == 0 ? input.U32() % 64 : input.U32() % (kMaxContent * 2));
            break;
        case 7: {
            const bool within = Within(4);
            std::uint32_t expected = 0;
            if (within) {
                const std::size_t at = static_cast<std::size_t>(stream->Tell());
                for (int i = 3; i >= 0; --i) expected = expected << 8 | model[at + i];
            }
            const std::int64_t before = stream->Tell();
            if (file.ReadU32() != expected) Fault("ReadU32 gave another value than the content holds");
            if (stream->Tell() != (within ? before + 4 : before)) Fault("ReadU32 moved the position wrongly");
            break;
        }
        case 8:
            stream->MakeSingleBlock();
            if (!stream->IsSingleBlock() && !model.empty()) Fault("MakeSingleBlock left several blocks");
            break;
        case 9:
            stream->Clear();
            model.clear();
            break;
        case 10: {  // LoadFromFile of a file that holds the model or new bytes
            const std::vector<unsigned char> bytes = Bytes(Length() % 8192);
            tonwerk::fuzz::WriteScratchFile("Assets/fuzz/stream.bin", bytes.data(), bytes.size());
            const bool loaded = stream->LoadFromFile(L"Assets/fuzz/stream.bin");
            if (loaded != !bytes.empty()) Fault("LoadFromFile's result does not match the file");
            if (loaded)
                model.assign(bytes.begin(), bytes.end());
            else
                model.clear();
            // An empty stream is not cleared first, so a failed load may leave its position.
            if (loaded && stream->Tell() != 0) Fault("LoadFromFile did not start at 0");
            break;
        }
        case 11: {  // SaveToFile writes exactly the content
            if (!stream->SaveToFile(L"Assets/fuzz/saved.bin")) Fault("SaveToFile failed in the scratch folder");
            lumo::StreamImpl reread;
            const bool loaded = reread.LoadFromFile(L"Assets/fuzz/saved.bin");
            if (loaded != !model.empty()) Fault("a saved stream does not load back");
            if (loaded) {
                const auto array = reread.ToArray();
                if (array->ByteSize() != model.size() || std::memcmp(array->Data(), model.data(), model.size()) != 0)
                    Fault("SaveToFile wrote other bytes than the content");
            }
            break;
        }
        case 12: {  // ToArray and GetArray give the content in order
            std::shared_ptr<lumo::ByteArray> array;
            if (!stream->GetArray(array) || array == nullptr) Fault("GetArray gave no array");
            if (array->ByteSize() != model.size() ||
                (!model.empty() && std::memcmp(array->Data(), model.data(), model.size()) != 0))
                Fault("ToArray gave other bytes than the content");
            break;
        }
        default:
            (void)stream->IsAtLastByte();
            (void)stream->IsAtDistanceFromEnd(input.U32());
            break;
        }
    }

    void Read(std::uint64_t n) {
        const bool within = Within(n);
        const std::int64_t before = stream->Tell();
        // Room for what may be read and no more, so that a read past it is seen.
        std::vector<unsigned char> destination(static_cast<std::size_t>(std::min<std::uint64_t>(n, model.size())));
        const bool read = stream->Read(destination.data(), n);
        if (read && !within) Fault("Read succeeded beyond the content");
        if (!read && within && stream->IsSingleBlock()) Fault("Read within a single block failed");
        if (read && n != 0) {
            if (std::memcmp(destination.data(), model.data() + before, static_cast<std::size_t>(n)) != 0)
                Fault("Read gave other bytes than the content");
        }
        if (read) {
            if (stream->Tell() != before + static_cast<std::int64_t>(n)) Fault("Read moved the position wrongly");
        } else if (stream->Tell() != before) {
            Fault("a failed Read moved the position");
        }
    }

    void ReadString(std::uint32_t n) {
        const bool within = Within(n);
        const std::int64_t before = stream->Tell();
        const std::string text = file.ReadString(n);
        if (within && stream->IsSingleBlock()) {
            const auto* at = model.data() + before;
            const std::string expected(reinterpret_cast<const char*>(at), std::find(at, at + n, 0) - at);
            if (text != expected) Fault("ReadString gave another text than the content holds");
        }
        if (!within && (!text.empty() || stream->Tell() != before)) Fault("ReadString beyond the content read");
    }

    void CheckState() const {
        if (stream->Size() != model.size()) Fault("Size differs from the content's size");
        if (stream->IsEmpty() == stream->HasContent()) Fault("IsEmpty and HasContent agree");
        if (stream->IsEnd() == stream->HasMore()) Fault("IsEnd and HasMore agree");
    }

    tonwerk::fuzz::InputReader& input;
    std::shared_ptr<lumo::StreamImpl> stream;
    lumo::MemoryFile file;
    std::vector<unsigned char> model;
    std::vector<unsigned char> borrowed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonwerk::fuzz::EnterScratchFolder();
    tonwerk::fuzz::InputReader input(data, size);
    Program(input).Run();
    return 0;
}
