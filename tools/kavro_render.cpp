// kavro-render: runs an audio file through a VST 2.4 or LV2 plug-in (Kavro
// by default) the way a host does, and writes the result.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio_io.h"
#include "block_pattern.h"
#include "demo_signal.h"
#include "interrupt.h"
#include "open_plugin.h"
#include "output_file.h"
#include "output_format.h"
#include "param_option.h"
#include "plugin_search.h"
#include "progress_bar.h"
#include "render.h"
#include "render_report.h"
#include "text_fields.h"

#ifndef KAVRO_VERSION
#define KAVRO_VERSION "unknown"
#endif

using kavro::render::Error;
using kavro::render::Failure;
namespace host = kavro::host;
namespace audio = kavro::audio;
namespace render = kavro::render;

namespace {

int fail(const Error& error) {
    std::fprintf(stderr, "error: %s\n", error.message.c_str());
    if (error.kind == Failure::Interrupted && render::interrupt::signalNumber() != 0) {
        return 128 + render::interrupt::signalNumber();
    }
    return static_cast<int>(error.kind);
}

void warn(const std::string& message) {
    std::fprintf(stderr, "warning: %s\n", message.c_str());
}

// The longest --compensate: an hour at 384 kHz.
constexpr long long kMaxCompensate = 3600LL * 384000;

struct Options {
    std::vector<std::string> files;
    std::vector<std::string> params;
    std::string block = "512";
    std::string precision = "double";
    double tail = 0.0;
    std::string format;  // empty: the best the output's container holds
    std::string plugin;
    std::string compensate;
    bool overwrite = false;
    bool quiet = false;
    bool info = false;
    bool demo = false;
    bool precisionGiven = false;
};

int run(const Options& o) {
    // Options first: every mistake here is a usage error.
    if (o.info && o.demo) {
        return fail(render::usage("--info and --demo exclude each other"));
    }
    if (o.info && !o.files.empty()) {
        return fail(render::usage("--info takes no files (name the plug-in with --plugin)"));
    }
    if (o.demo && o.files.size() > 1) {
        return fail(render::usage("--demo takes at most one file: the OUTPUT"));
    }
    if (!o.info && !o.demo && o.files.size() != 2) {
        return fail(
            render::usage("expected INPUT OUTPUT (or --demo [OUTPUT], or --info); see --help"));
    }
    auto pattern = render::BlockPattern::parse(o.block);
    if (!pattern) {
        return fail(pattern.error());
    }
    if (!(o.tail >= 0.0) || !std::isfinite(o.tail) || o.tail > 3600.0) {
        return fail(render::usage("--tail must be from 0 to 3600 seconds"));
    }
    std::vector<render::ParamOption> paramOptions;
    for (const auto& text : o.params) {
        auto parsed = render::ParamOption::parse(text);
        if (!parsed) {
            return fail(parsed.error());
        }
        paramOptions.push_back(*parsed);
    }
    const bool compensateAuto = render::text::lower(render::text::trim(o.compensate)) == "auto";
    long long compensate = 0;
    if (!o.compensate.empty() && !compensateAuto &&
        (!render::text::parseInteger(o.compensate, compensate) || compensate < 0 ||
         compensate > kMaxCompensate)) {
        return fail(render::usage("--compensate " + o.compensate +
                                  ": expected a number of frames from 0 to " +
                                  std::to_string(kMaxCompensate) + ", or auto"));
    }
    const host::Precision precision =
        o.precision == "single" ? host::Precision::Single : host::Precision::Double;

    auto pluginPath = render::findPlugin(o.plugin);
    if (!pluginPath) {
        return fail(pluginPath.error());
    }

    if (o.info) {
        auto instance = host::openPlugin(*pluginPath, host::Settings{});
        if (!instance) {
            return fail({Failure::Plugin, instance.error().message});
        }
        auto bindings = render::bindParams(**instance, paramOptions);
        if (!bindings) {
            return fail(bindings.error());
        }
        render::applyParams(**instance, *bindings, 0.0);
        render::printInfo(**instance, *pluginPath);
        return 0;
    }

    // The input.
    std::string inputName;
    std::string outputName;
    std::optional<audio::Reader> reader;
    audio::Buffer demo;
    std::int64_t demoPosition = 0;
    int channels = 0;
    int sampleRate = 0;
    std::int64_t expectedFrames = 0;
    bool warnedShort = false;
    if (o.demo) {
        demo = render::demoSignal();
        inputName = "(built-in demo)";
        outputName = o.files.empty() ? "kavro-demo.wav" : o.files[0];
        channels = demo.channels;
        sampleRate = demo.sampleRate;
        expectedFrames = demo.frames;
    } else {
        inputName = o.files[0];
        outputName = o.files[1];
        auto opened = audio::Reader::openFile(inputName);
        if (!opened) {
            return fail({Failure::Input, opened.error().message});
        }
        reader.emplace(std::move(*opened));
        const audio::Info& info = reader->info();
        channels = info.channels;
        sampleRate = info.sampleRate;
        expectedFrames = info.frames;
        if (info.declaredFrames > info.frames) {
            warn(inputName + ": the header declares " + std::to_string(info.declaredFrames) +
                 " frames but the file holds " + std::to_string(info.frames) +
                 "; rendering those " + std::to_string(info.frames));
            warnedShort = true;
        }
    }

    // The output, checked before any work.
    if (auto where = render::OutputFile::check(outputName, o.overwrite); !where) {
        return fail(where.error());
    }

    // The plug-in, at the input's rate.
    host::Settings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = pattern->maxBlock();
    auto created = host::openPlugin(*pluginPath, settings);
    if (!created) {
        return fail({Failure::Plugin, created.error().message});
    }
    host::PluginInstance& instance = **created;

    auto channelCheck = render::checkChannels(instance, channels);
    if (!channelCheck) {
        return fail(channelCheck.error());
    }
    auto format =
        audio::chooseOutputFormat(outputName, o.format, instance.numOutputs(), sampleRate);
    if (!format) {
        return fail(render::usage(format.error().message));
    }
    auto bindings = render::bindParams(instance, paramOptions);
    if (!bindings) {
        return fail(bindings.error());
    }
    if (o.demo) {
        auto speed = render::resolveParam(instance, "speed");
        if (speed) {
            const bool speedGiven =
                std::any_of(bindings->begin(), bindings->end(),
                            [&](const render::ParamBinding& b) { return b.index == *speed; });
            if (!speedGiven) {
                bindings->push_back({*speed, render::demoSpeedSweep()});
            }
        } else if (!o.quiet) {
            std::fprintf(stderr, "note: the plug-in has no speed parameter; no sweep\n");
        }
    }
    if (compensateAuto) {
        compensate = std::max(0, instance.latency());
    }

    host::Precision used = precision;
    if (!instance.supports(used)) {
        if (used == host::Precision::Double && !o.precisionGiven) {
            used = host::Precision::Single;
            if (!o.quiet) {
                std::fprintf(stderr,
                             "note: the plug-in has no double-precision processing; "
                             "rendering in single precision\n");
            }
        } else {
            return fail(
                {Failure::Plugin, "the plug-in cannot process in " + o.precision + " precision"});
        }
    }

    // Signals from here on remove the output's temporary file.
    render::interrupt::catchSignals();
    auto output = render::OutputFile::create(outputName, o.overwrite);
    if (!output) {
        return fail(output.error());
    }
    auto writer =
        audio::Writer::open(output->path(), outputName, instance.numOutputs(), sampleRate, *format);
    if (!writer) {
        return fail({Failure::Output, writer.error().message});
    }

    render::ProgressBar progress(!o.quiet);
    render::Spec spec;
    spec.channels = channels;
    spec.sampleRate = sampleRate;
    spec.expectedFrames = expectedFrames;
    if (reader) {
        spec.read = [&](double* out, std::int64_t frames) { return reader->read(out, frames); };
    } else {
        spec.read = [&](double* out, std::int64_t frames) -> audio::Result<std::int64_t> {
            const std::int64_t n = std::min(frames, demo.frames - demoPosition);
            std::copy_n(demo.samples.begin() + demoPosition * demo.channels, n * demo.channels,
                        out);
            demoPosition += n;
            return n;
        };
    }
    spec.write = [&](const double* data, std::int64_t frames) -> render::Result<std::int64_t> {
        auto written = writer->write(data, frames);
        if (!written) {
            return Error{Failure::Output, written.error().message};
        }
        return *written;
    };
    spec.precision = used;
    spec.pattern = *pattern;
    spec.tailFrames = static_cast<std::int64_t>(std::llround(o.tail * sampleRate));
    spec.compensateFrames = compensate;
    spec.params = *bindings;
    spec.progress = [&](std::int64_t done, std::int64_t total) { progress.update(done, total); };
    spec.cancel = &render::interrupt::requested();

    auto stats = render::render(instance, spec);
    progress.finish();
    if (!stats) {
        return fail(stats.error());
    }
    auto closed = writer->close();
    if (!closed) {
        return fail({Failure::Output, closed.error().message});
    }
    if (render::interrupt::requested().load()) {
        return fail({Failure::Interrupted, "interrupted"});
    }
    if (auto error = output->commit()) {
        return fail(*error);
    }
    // Done: a reader that went away does not undo the render.
    render::interrupt::ignoreBrokenPipe();
    if (reader && !warnedShort && reader->framesRead() < reader->info().frames) {
        warn(inputName + ": the header declares " + std::to_string(reader->info().frames) +
             " frames but only " + std::to_string(reader->framesRead()) + " could be read");
    }

    if (!o.quiet) {
        render::Report report;
        report.from = inputName;
        report.to = outputName;
        report.pluginPath = *pluginPath;
        report.sampleRate = sampleRate;
        report.inputChannels = channels;
        report.precision = used == host::Precision::Double ? "double" : "single";
        report.format = *format;
        report.compensateFrames = compensate;
        report.params = *bindings;
        render::printSummary(report, instance, *stats);
    }
    return 0;
}

int parseAndRun(int argc, char** argv) {
    Options o;
    CLI::App app{
        "kavro-render: run an audio file through the Kavro plug-in (or any VST 2.4 or LV2 "
        "effect)",
        "kavro-render"};
    app.footer(
        "Examples:\n"
        "  kavro-render in.wav out.wav --param speed=0.5\n"
        "  kavro-render in.wav out.wav --param speed=0:1,4:0.25 --param length=0.3 --tail 2\n"
        "  kavro-render in.flac out.flac --param speed=1 --compensate 257\n"
        "  kavro-render in.wav out.wav --plugin /usr/lib/lv2/Kavro.lv2 --compensate auto\n"
        "  kavro-render --demo\n"
        "  kavro-render --info --param speed=0.5\n"
        "The output's extension picks its container: " +
        audio::knownExtensions() +
        ".\n"
        "Exit status: 0 done, 2 usage, 3 input, 4 plug-in, 5 output, 128 + N on signal N.");
    app.set_version_flag("--version", std::string("kavro-render ") + KAVRO_VERSION);
    app.add_option("files", o.files, "INPUT OUTPUT (with --demo: [OUTPUT])");
    app.add_option("--param", o.params,
                   "NAME|INDEX=VALUE (normalized 0..1) or NAME|INDEX=SECONDS:VALUE,... "
                   "(automation, linear, applied at block starts); repeatable, once per "
                   "parameter")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
    app.add_option("--block", o.block,
                   "block size N (default 512), a list N,N,...[,loop], or random:SEED[:MAX]; "
                   "sizes from 1 to " +
                       std::to_string(render::kMaxBlock))
        ->type_name("PATTERN");
    auto* precisionOption = app.add_option("--precision", o.precision, "double (default) or single")
                                ->check(CLI::IsMember({"double", "single"}));
    app.add_option("--tail", o.tail, "seconds of extra output after the input ends")
        ->type_name("SECONDS");
    app.add_option("--format", o.format,
                   "output samples: float, pcm24 or pcm16 (default: the best the container "
                   "holds; lossy containers take none)")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    app.add_option("--compensate", o.compensate,
                   "drop FRAMES output frames at the start and render FRAMES more after the "
                   "input, so the output lines up with it; auto: the delay the plug-in reports "
                   "(the LV2 edition of Kavro reports 257, the VST 2.4 edition 0)")
        ->type_name("FRAMES|auto");
    app.add_option("--plugin", o.plugin,
                   "a VST 2.4 library, an LV2 bundle folder or an LV2 plug-in URI (looked up "
                   "in LV2_PATH, ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2); default: the VST "
                   "2.4 Kavro beside the tool, then VST_PATH, LXVST_PATH, ~/.vst, "
                   "/usr/local/lib/vst, /usr/lib/vst")
        ->type_name("PATH|URI");
    app.add_flag("--overwrite", o.overwrite, "replace an existing OUTPUT");
    app.add_flag("--quiet", o.quiet, "print nothing but errors and warnings");
    app.add_flag("--info", o.info,
                 "describe the plug-in and its parameters (after any --param settings)");
    app.add_flag("--demo", o.demo,
                 "render the built-in demo through a speed sweep (to kavro-demo.wav)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        return fail(render::usage(message));
    }
    o.precisionGiven = precisionOption->count() > 0;
    return run(o);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever escapes (running out of memory, say) is one error line, not
    // an abort.
    try {
        return parseAndRun(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "error: an unexpected failure\n");
    }
    return 1;
}
