// Fuzz target for what a user hands the platform as text: key scripts
// (--keys, --keys-file), zumir.conf lines and command-line options.
// Input: the first byte chooses the reader, the rest is its text; key
// scripts are also tried inside one long quoted text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/options.h"

namespace {
volatile uint32_t g_sink = 0;

void CheckScript(const std::string& script) {
    std::vector<platform::ScriptStep> steps;
    std::string error;
    if (platform::ParseKeyScript(script, &steps, &error)) {
        std::size_t held = 0;
        for (const auto& step : steps) {
            // A key is a character or an extended key, never nothing.
            if (step.op == platform::ScriptOp::Key && step.code == 0 && step.scan == 0) std::abort();
            if (step.op == platform::ScriptOp::Shot && step.text.empty()) std::abort();
            if (step.op == platform::ScriptOp::Text) {
                if (step.text.empty() || step.text.find('\0') != std::string::npos) std::abort();
                if (step.token.size() > 64) std::abort();   // a text is held once, not per key
            }
            held += step.text.size() + step.token.size();
            g_sink = g_sink + step.code + step.scan + static_cast<uint32_t>(step.duration_ms);
        }
        // Everything held is bounded by the script itself.
        if (held > 2 * script.size() + 64) std::abort();
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            CheckScript(text);
            // The same bytes as one long quoted text, repeated to a length the
            // second byte chooses (up to 512 KB): memory stays linear in it.
            if (size > 2 && !text.empty()) {
                std::string body;
                const std::size_t target = (std::size_t{data[1]} + 1) * 2048;
                while (body.size() < target) {
                    for (const char c : text) body += (c == '"' || c == '\\') ? 'q' : c;
                }
                CheckScript("\"" + body + "\" " + text);
            }
            break;
        }
        case 1: {
            static const std::string conf = "/tmp/zumir_fuzz_" + std::to_string(getpid()) + ".conf";
            FILE* out                     = std::fopen(conf.c_str(), "wb");
            if (out == nullptr) return 0;
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
            char name[]  = "zumir";
            char* argv[] = {name, nullptr};
            platform::Options options;
            std::vector<char*> args;
            std::string message;
            const auto result = platform::ParseOptions(1, argv, conf, &options, &args, &message);
            if (result == platform::OptionsResult::UsageError &&
                message.find(conf) == std::string::npos)
                std::abort();
            g_sink = g_sink + static_cast<uint32_t>(options.scale) + options.dos_kb;
            break;
        }
        default: {
            // Newline-separated arguments.
            std::vector<std::string> parts(1, "zumir");
            std::string current;
            for (const char c : text) {
                if (c == '\n') {
                    parts.push_back(current);
                    current.clear();
                } else {
                    current.push_back(c);
                }
            }
            parts.push_back(current);
            std::vector<char*> argv;
            for (auto& p : parts) argv.push_back(p.data());
            argv.push_back(nullptr);
            platform::Options options;
            std::vector<char*> args;
            std::string message;
            const auto result = platform::ParseOptions(static_cast<int>(parts.size()), argv.data(),
                                                       "", &options, &args, &message);
            // What is kept are exactly the arguments that are not options.
            if (result == platform::OptionsResult::Ok && args.size() > parts.size()) std::abort();
            if (options.scale < 0 || options.scale > 8) std::abort();  // 0: the largest that fits
            g_sink = g_sink + static_cast<uint32_t>(args.size());
            break;
        }
    }
    return 0;
}
