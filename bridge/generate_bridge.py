#!/usr/bin/env python3
"""Generates both sides of the core binding from the operations table.

Usage: generate_bridge.py operations.tsv OUTPUT_DIR

Writes into OUTPUT_DIR:
  include/quorvane_operations.h  the C prototypes of every wire_* entry (shared by both sides)
  standin_wire_exports.cpp       the stand-in core's wire_* exports
  generated_bridge.h/.cpp        QuorvaneWire (entry table) and QuorvaneImpl (the facade)
"""

import os
import re
import sys
from dataclasses import dataclass, field

# Argument words: C type, facade parameter type, encoder (None: passed directly), stand-in decoder.
ARGUMENT_WORDS = {
    "text": ("wire_uint_8_list*", "const QString&", "api2wire_String", "takeText({})"),
    "optional text": ("wire_uint_8_list*", "const std::optional<QString>&", "api2wire_opt_String", "takeOptionalText({})"),
    "session id": ("wire_uint_8_list*", "const QUuid&", "api2wire_Uuid", "takeSessionId({})"),
    "bool": ("bool", "bool", None, "Json({})"),
    "int32": ("int32_t", "std::int32_t", None, "Json({})"),
    "uint32": ("uint32_t", "std::uint32_t", None, "Json({})"),
    "uint64": ("uint64_t", "std::uint64_t", None, "Json({})"),
    "usize": ("uintptr_t", "std::uint64_t", None, "Json(std::uint64_t({}))"),
    "list of text": ("wire_StringList*", "const QStringList&", "api2wire_StringList", "takeTextList({})"),
    "list of int32": ("wire_int_32_list*", "const QList<std::int32_t>&", "api2wire_int_32_list", "takeInt32List({})"),
}

# Result words: facade result type and decoder.
RESULT_WORDS = {
    "nothing": ("void", "_wire2api_unit"),
    "text": ("QString", "_wire2api_String"),
    "optional text": ("std::optional<QString>", "_wire2api_opt_String"),
    "bool": ("bool", "_wire2api_bool"),
    "optional bool": ("std::optional<bool>", "_wire2api_opt_box_autoadd_bool"),
    "int32": ("std::int32_t", "_wire2api_i32"),
    "optional int32": ("std::optional<std::int32_t>", "_wire2api_opt_box_autoadd_i32"),
    "int64": ("std::int64_t", "_wire2api_i64"),
    "usize": ("std::uint64_t", "_wire2api_usize"),
    "f64": ("double", "_wire2api_f64"),
    "list of text": ("QStringList", "_wire2api_StringList"),
    "optional list of int32": ("std::optional<QList<std::int32_t>>", "_wire2api_opt_int_32_list"),
    "optional cursor shape": ("std::optional<CursorShape>", "_wire2api_opt_box_autoadd_cursor_shape"),
}

STREAM_WORDS = {"stream of text": "JsonTextStream", "stream of EventToUI": "EventToUIStream"}

KINDS = {"async", "sync", "stream"}


@dataclass
class Argument:
    name: str
    word: str
    fixed: str | None = None  # a value the facade always sends in place of a parameter


@dataclass
class Operation:
    name: str
    facade: str
    kind: str
    arguments: list = field(default_factory=list)
    result: str = "nothing"


def facade_name(operation):
    words = operation.split("_")
    name = words[0] + "".join(w[:1].upper() + w[1:] for w in words[1:])
    return re.sub(r"(\d)([a-z])", lambda m: m.group(1) + m.group(2).upper(), name)


def fail(line, text):
    sys.exit(f"operations table, line {line}: {text}")


def read_table(path):
    operations = []
    with open(path, encoding="utf-8") as table:
        rows = table.read().splitlines()
    header = rows[0].split("\t")
    if header[:5] != ["operation", "facade", "kind", "arguments", "result"]:
        fail(1, "unexpected header")
    for number, row in enumerate(rows[1:], start=2):
        if not row.strip():
            continue
        cells = row.split("\t") + [""]
        name, facade, kind, arguments, result, fixes = cells[:6]
        if facade != facade_name(name):
            fail(number, f"facade method {facade} should be {facade_name(name)}")
        if kind not in KINDS:
            fail(number, f"unknown kind {kind}")
        operation = Operation(name, facade, kind, result=result)
        if arguments != "none":
            for part in re.split(r"[,;] ", arguments):
                arg_name, word = part.split(": ", 1)
                word = re.sub(r" \(.*\)$", "", word)
                if word not in ARGUMENT_WORDS:
                    fail(number, f"unknown argument word {word}")
                operation.arguments.append(Argument(arg_name, word))
        for fix in filter(None, fixes.split(", ")):
            arg_name, value = fix.split(": ", 1)
            match = [a for a in operation.arguments if a.name == arg_name]
            if not match:
                fail(number, f"fixed argument {arg_name} is not an argument")
            match[0].fixed = value
        if kind == "stream" and result not in STREAM_WORDS:
            fail(number, f"a stream needs a stream result, not {result}")
        if kind != "stream" and result not in RESULT_WORDS:
            fail(number, f"unknown result word {result}")
        operations.append(operation)
    return operations


def c_parameters(operation):
    parameters = ["int64_t port_"] if operation.kind != "sync" else []
    parameters += [f"{ARGUMENT_WORDS[a.word][0]} {a.name}" for a in operation.arguments]
    return ", ".join(parameters) or "void"


def c_result(operation):
    return "WireSyncReturn" if operation.kind == "sync" else "void"


def write(path, text):
    # Rewrite only on change, so that a regenerated table recompiles only what it changed.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


GENERATED = "// Generated by bridge/generate_bridge.py from bridge/operations.tsv. Do not edit.\n"


def prototypes(operations):
    lines = [GENERATED.replace("//", "/*", 1).rstrip() + " */", "#pragma once", "", '#include "quorvane_wire.h"', "",
             "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    for op in operations:
        lines.append(f"QUORVANE_API {c_result(op)} wire_{op.name}({c_parameters(op)});")
    lines += ["", "#ifdef __cplusplus", "}", "#endif", ""]
    return "\n".join(lines)


def standin_exports(operations):
    lines = [GENERATED, '#include "quorvane_operations.h"', '#include "wire_runtime.h"', "",
             "using namespace standin::wire;", "using standin::Json;", "", 'extern "C" {', ""]
    for op in operations:
        args = ", ".join(ARGUMENT_WORDS[a.word][3].format(a.name) for a in op.arguments)
        form = ", ResultForm::Int32List" if op.result == "optional list of int32" else ""
        lines.append(f"{c_result(op)} wire_{op.name}({c_parameters(op)}) {{")
        if op.kind == "async":
            lines.append(f'    runAsync("{op.name}", port_, {{{args}}}{form});')
        elif op.kind == "sync":
            lines.append(f'    return runSync("{op.name}", {{{args}}}{form});')
        else:
            lines.append(f'    runStream("{op.name}", port_, {{{args}}});')
        lines += ["}", ""]
    lines += ['} // extern "C"', ""]
    return "\n".join(lines)


def facade_result(op):
    if op.kind == "stream":
        return f"std::unique_ptr<{STREAM_WORDS[op.result]}>"
    value = RESULT_WORDS[op.result][0]
    return f"QCoro::Task<{value}>" if op.kind == "async" else value


def facade_parameters(op):
    return ", ".join(f"{ARGUMENT_WORDS[a.word][1]} {a.name}" for a in op.arguments if a.fixed is None)


def fixed_value(argument):
    if argument.word == "text":
        return f"QStringLiteral({argument.fixed})"
    return argument.fixed


def encode_lines(op, indent):
    """Statements encoding every argument into a_<name>, in wire order."""
    lines = []
    for a in op.arguments:
        source = fixed_value(a) if a.fixed is not None else a.name
        encoder = ARGUMENT_WORDS[a.word][2]
        value = f"_platform.{encoder}({source})" if encoder else source
        lines.append(f"{indent}const auto a_{a.name} = {value};")
    return lines


def native_call(op):
    args = (["port"] if op.kind != "sync" else []) + [f"a_{a.name}" for a in op.arguments]
    return f"native({', '.join(args)})"


def facade_header(operations):
    lines = [GENERATED, "#pragma once", "", '#include "bridge/quorvane_platform.h"', '#include "quorvane_operations.h"', "",
             "#include <QCoro/QCoroTask>", "#include <QList>", "#include <QString>", "#include <QStringList>",
             "#include <QUuid>", "", "#include <cstdint>", "#include <memory>", "#include <optional>", "",
             "// The native entry table: one entry per operation, looked up on first use.",
             "class QuorvaneWire : public WireTable {", "public:", "    using WireTable::WireTable;", ""]
    for op in operations:
        lines.append(f'    WireEntry<decltype(&::wire_{op.name})> wire_{op.name}{{"wire_{op.name}"}};')
    lines += ["};", "",
              "// The facade: one method per core operation. Async methods throw at once when the entry",
              "// is missing; sync methods block and throw BridgeError; streams start on listen().",
              "// One per window (`owner`); a second one for the same owner throws AlreadyBoundError.",
              "class QuorvaneImpl {", "public:",
              "    QuorvaneImpl(SymbolLookup lookup, const QObject* owner);", "",
              "    QuorvaneWire& wire() { return *_wire; }", ""]
    for op in operations:
        lines.append(f"    {facade_result(op)} {op.facade}({facade_parameters(op)});")
    lines += ["", "private:", "    QuorvaneImpl(std::unique_ptr<QuorvaneWire> wire, const QObject* owner);", "",
              "    QuorvaneWire* _wire;", "    QuorvanePlatform _platform;", "};", ""]
    return "\n".join(lines)


def facade_source(operations):
    lines = [GENERATED, '#include "generated_bridge.h"', "", "using namespace bridge;", "", "namespace {", ""]
    for op in operations:
        names = ", ".join(f'"{a.name}"' for a in op.arguments)
        if op.arguments:
            lines.append(f"constexpr const char* kArguments_{op.name}[] = {{{names}}};")
            lines.append(f'constexpr CallDescriptor k_{op.name}{{"{op.name}", kArguments_{op.name}}};')
        else:
            lines.append(f'constexpr CallDescriptor k_{op.name}{{"{op.name}", {{}}}};')
    lines += ["", "} // namespace", "",
              "QuorvaneImpl::QuorvaneImpl(SymbolLookup lookup, const QObject* owner)",
              "    : QuorvaneImpl(std::make_unique<QuorvaneWire>(std::move(lookup)), owner) {}", "",
              "QuorvaneImpl::QuorvaneImpl(std::unique_ptr<QuorvaneWire> wire, const QObject* owner)",
              "    : _wire(wire.get()), _platform(std::move(wire), owner) {}", ""]
    for op in operations:
        lines.append(f"{facade_result(op)} QuorvaneImpl::{op.facade}({facade_parameters(op)}) {{")
        entry = f"_platform.resolve(_wire->wire_{op.name})"
        if op.kind == "async":
            value, decoder = RESULT_WORDS[op.result]
            # The entry is looked up before anything is encoded: a missing one leaks no record.
            lines.append(f"    const auto native = {entry};")
            lines += encode_lines(op, "    ")
            captures = ", ".join(["native"] + [f"a_{a.name}" for a in op.arguments])
            lines.append(f"    return _platform.executeAsync<{value}>(")
            lines.append(f"        k_{op.name}, [{captures}](std::int64_t port) {{ {native_call(op)}; }}, &{decoder});")
        elif op.kind == "sync":
            value, decoder = RESULT_WORDS[op.result]
            captures = ", ".join(["this"] + [f"&{a.name}" for a in op.arguments if a.fixed is None])
            lines.append(f"    return _platform.executeSync<{value}>(")
            lines.append(f"        k_{op.name},")
            lines.append(f"        [{captures}]() {{")
            lines.append(f"            const auto native = {entry};")
            lines += encode_lines(op, "            ")
            lines.append(f"            return {native_call(op)};")
            lines.append(f"        }},")
            lines.append(f"        &{decoder});")
        else:
            stream = STREAM_WORDS[op.result]
            captures = ", ".join(["this"] + [a.name for a in op.arguments if a.fixed is None])
            lines.append(f"    return _platform.executeStream<{stream}>(k_{op.name}, [{captures}](std::int64_t port) {{")
            lines.append(f"        const auto native = {entry};")
            lines += encode_lines(op, "        ")
            lines.append(f"        {native_call(op)};")
            lines.append("    });")
        lines += ["}", ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    operations = read_table(sys.argv[1])
    out = sys.argv[2]
    os.makedirs(os.path.join(out, "include"), exist_ok=True)
    write(os.path.join(out, "include", "quorvane_operations.h"), prototypes(operations))
    write(os.path.join(out, "standin_wire_exports.cpp"), standin_exports(operations))
    write(os.path.join(out, "generated_bridge.h"), facade_header(operations))
    write(os.path.join(out, "generated_bridge.cpp"), facade_source(operations))


if __name__ == "__main__":
    main()
