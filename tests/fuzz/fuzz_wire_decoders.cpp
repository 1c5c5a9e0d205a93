// Wire messages from the core: a message object built from the input is copied and run through
// every value decoder and the reply unwrapping. Decoders may throw; they must not crash.
#include "bridge_value.h"
#include "fuzz_input.h"
#include "quorvane_wire.h"
#include "wire_decoders.h"

#include <memory>
#include <vector>

namespace {

// Owns a message tree while the harness reads it.
struct Tree {
    // The messages refer to each other and to their data by raw pointer, so the tree must outlive
    // its readers. Growing one of these vectors moves the owners but not the heap blocks they own,
    // which keeps those pointers valid.
    std::vector<std::unique_ptr<QvMessage>> nodes;
    std::vector<std::unique_ptr<QvMessage*[]>> arrays;
    std::vector<QByteArray> buffers;
    std::vector<std::vector<std::int32_t>> ints;

    // Reads the input depth first: a type byte, then the value, and for an array its count and
    // children. The result stays owned by `nodes`, where children land before their parent.
    QvMessage* build(FuzzInput& in, int depth) {
        auto node = std::make_unique<QvMessage>();
        node->type = std::int32_t(in.byte() % 10); // 9: an unknown type
        switch (node->type) {
        case QvMessage_Bool: node->value.as_bool = in.byte() & 1; break;
        case QvMessage_Int32: node->value.as_int32 = in.integer<std::int32_t>(); break;
        case QvMessage_Int64: node->value.as_int64 = in.integer<std::int64_t>(); break;
        case QvMessage_Double: node->value.as_double = in.integer<double>(); break;
        case QvMessage_String:
        case QvMessage_TypedUint8: {
            buffers.push_back(in.bytes(4096));
            auto& buffer = buffers.back();
            node->value.as_string.length = buffer.size();
            node->value.as_string.values = buffer.data(); // NUL-terminated by QByteArray
            break;
        }
        case QvMessage_TypedInt32: {
            // 0 to 15 values. An empty list gives length 0, and its data pointer may then be null.
            auto& list = ints.emplace_back(in.byte() % 16);
            for (auto& value : list)
                value = in.integer<std::int32_t>();
            node->value.as_typed_int32.length = std::intptr_t(list.size());
            node->value.as_typed_int32.values = list.data();
            break;
        }
        case QvMessage_Array: {
            // Ends the recursion: an array at depth 8 may still have up to 7 children, but one at
            // depth 9 gets none.
            const int count = depth > 8 ? 0 : in.byte() % 8;
            // The array itself, not its owner in `arrays`: building a child may grow `arrays`.
            QvMessage** children = arrays.emplace_back(new QvMessage*[std::size_t(count) + 1]).get();
            // The byte 0xff puts a null child into the array, so missing elements are tried too.
            // The extra slot allocated above stays unset and is not counted in the length.
            for (int i = 0; i < count; ++i)
                children[i] = in.byte() == 0xff ? nullptr : build(in, depth + 1);
            node->value.as_array.length = count;
            node->value.as_array.values = children;
            break;
        }
        default: break;
        }
        // `node` owns the message until here, since `nodes` may grow while the children are built.
        nodes.push_back(std::move(node));
        return nodes.back().get();
    }
};

// Each decoder gets a try block of its own, so one that refuses the value does not keep the next
// from running.
template <typename Decode>
void attempt(Decode decode) {
    try {
        decode();
    } catch (...) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    Tree tree;
    auto* root = tree.build(in, 0);
    BridgeValue value;
    try {
        value = BridgeValue::fromMessage(root);
    } catch (const std::invalid_argument&) {
        // A tree refused with this exception is a normal end of the run; another exception type
        // would escape and stop the fuzzer.
        return 0;
    }
    using namespace bridge;
    attempt([&value] { value.toDebugText(); });
    attempt([&value] { _wire2api_unit(value); });
    attempt([&value] { _wire2api_String(value); });
    attempt([&value] { _wire2api_opt_String(value); });
    attempt([&value] { _wire2api_bool(value); });
    attempt([&value] { _wire2api_opt_box_autoadd_bool(value); });
    attempt([&value] { _wire2api_i32(value); });
    attempt([&value] { _wire2api_opt_box_autoadd_i32(value); });
    attempt([&value] { _wire2api_i64(value); });
    attempt([&value] { _wire2api_usize(value); });
    attempt([&value] { _wire2api_f64(value); });
    attempt([&value] { _wire2api_StringList(value); });
    attempt([&value] { _wire2api_opt_int_32_list(value); });
    attempt([&value] { _wire2api_cursor_shape(value); });
    attempt([&value] { _wire2api_opt_box_autoadd_cursor_shape(value); });
    attempt([&value] { _wire2api_event_to_ui(value); });
    // The unwrapping runs inside the lambda, so what it throws is caught as well.
    attempt([&value] { _wire2api_event_to_ui(replyPayload(value)); });
    return 0;
}
