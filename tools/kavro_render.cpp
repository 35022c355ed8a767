// kavro-render: runs an audio file through a VST 2.4 or LV2 plug-in (Kavro
// by default) the way a host does, and writes the result.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio_io.h"
#include "demo_signal.h"
#include "interrupt.h"
#include "open_plugin.h"
#include "output_file.h"
#include "output_format.h"
#include "param_option.h"
#include "plugin_search.h"
#include "precision_choice.h"
#include "progress_bar.h"
#include "render.h"
#include "render_plan.h"
#include "render_report.h"
#include "render_source.h"
#include "unexpected_failure.h"

#ifndef KAVRO_VERSION
// KAVRO_VERSION comes from the build; without it, --version reports unknown.
#define KAVRO_VERSION "unknown"
#endif

using kavro::render::Error;
using kavro::render::Failure;
using kavro::render::Plan;
namespace host = kavro::host;
namespace audio = kavro::audio;
namespace render = kavro::render;

namespace {

// Prints the single error line and answers the exit status, which is the numeric value of the
// failure kind.
int fail(const Error& error) {
    std::fprintf(stderr, "error: %s\n", error.message.c_str());
    // An interruption with a recorded signal takes the 128 + N form, so SIGINT (2) gives 130. An
    // Interrupted failure with no recorded signal falls through to the kind's own value.
    if (error.kind == Failure::Interrupted && render::interrupt::signalNumber() != 0) {
        return 128 + render::interrupt::signalNumber();
    }
    return static_cast<int>(error.kind);
}

// An empty optional prints nothing, which lets callers pass a source's warnings straight through.
void warn(const std::optional<std::string>& message) {
    if (message) {
        std::fprintf(stderr, "warning: %s\n", message->c_str());
    }
}

// --quiet silences notes only; warnings and errors are still printed.
void note(const Plan& plan, const char* message) {
    if (!plan.quiet) {
        std::fprintf(stderr, "note: %s\n", message);
    }
}

// What the host has to say about the plug-in (its sidechain's feed, what it
// logged), as notes.
void notesOf(const Plan& plan, host::PluginInstance& instance) {
    // Each line becomes one note. notesOf runs after the plug-in opens and again after the render,
    // so messages from each phase are shown.
    for (const std::string& line : instance.takeNotes()) {
        note(plan, line.c_str());
    }
}

// --info: the plug-in described after the --param settings.
int showInfo(const Plan& plan, const std::string& pluginPath) {
    // Opened with default Settings, because --info has no source to supply a sample rate or block
    // size. An open failure counts as a Plugin failure.
    auto instance = host::openPlugin(pluginPath, host::Settings{});
    if (!instance) {
        return fail({Failure::Plugin, instance.error().message});
    }
    // The plug-in's notes are shown after the description. A failed description goes through fail
    // to choose the exit status.
    auto shown = render::printInfoWithSettings(**instance, plan.params, pluginPath);
    notesOf(plan, **instance);
    return shown ? 0 : fail(shown.error());
}

// The plug-in with everything a render settles against it before any output
// is made.
struct Prepared {
    // Owns the plug-in. renderToOutput and printSummary reach it through Prepared, so Prepared
    // must outlive both.
    std::unique_ptr<host::PluginInstance> instance;
    audio::OutputFormat format;
    std::vector<render::ParamBinding> bindings;
    // Frames of output to drop at the start and to render past the input's end.
    std::int64_t compensateFrames = 0;
    render::PrecisionChoice precision;
};

// The --param bindings; the demo adds its speed sweep unless speed is set.
render::Result<std::vector<render::ParamBinding>> bindForRender(const Plan& plan,
                                                                host::PluginInstance& instance) {
    auto bindings = render::bindParams(instance, plan.params);
    // A binding error is returned unchanged, and only the demo goes on to add a sweep.
    if (!bindings || plan.mode != Plan::Mode::Demo) {
        return bindings;
    }
    auto speed = render::resolveParam(instance, "speed");
    if (!speed) {
        note(plan, "the plug-in has no speed parameter; no sweep");
        return bindings;
    }
    // Bindings are compared by resolved index. A --param that sets speed, whether by name or by
    // index, therefore replaces the sweep.
    const bool speedGiven =
        std::any_of(bindings->begin(), bindings->end(),
                    [&](const render::ParamBinding& b) { return b.index == *speed; });
    if (!speedGiven) {
        bindings->push_back({*speed, render::demoSpeedSweep()});
    }
    return bindings;
}

// The plug-in opened at the source's rate and checked against it, the output
// format, the settings, the compensation and the precision.
render::Result<Prepared> preparePlugin(const Plan& plan, const std::string& pluginPath,
                                       const render::Source& source) {
    host::Settings settings;
    settings.sampleRate = source.sampleRate();
    // Set to the largest call the pattern can make: "256,512" gives 512, and random:7:1000 gives
    // 1000.
    settings.blockSize = plan.pattern.maxBlock();
    auto created = host::openPlugin(pluginPath, settings);
    if (!created) {
        return Error{Failure::Plugin, created.error().message};
    }
    Prepared prepared;
    prepared.instance = std::move(*created);
    host::PluginInstance& instance = *prepared.instance;
    notesOf(plan, instance);
    // Channels are checked before the output format is chosen, so a plug-in that cannot take the
    // source's channels fails first.
    if (auto checked = render::checkChannels(instance, source.channels()); !checked) {
        return checked.error();
    }
    // The format depends on the output name, --format, the plug-in's output count and the rate. A
    // refusal is reported as a usage error.
    auto format = audio::chooseOutputFormat(plan.output, plan.format, instance.numOutputs(),
                                            source.sampleRate());
    if (!format) {
        return render::usage(format.error().message);
    }
    prepared.format = *format;
    auto bindings = bindForRender(plan, instance);
    if (!bindings) {
        return bindings.error();
    }
    prepared.bindings = std::move(*bindings);
    // With auto, a negative reported latency is treated as 0.
    prepared.compensateFrames =
        plan.compensateAuto ? std::max(0, instance.latency()) : plan.compensateFrames;
    auto precision = render::choosePrecision(instance, plan.precision, plan.precisionGiven);
    if (!precision) {
        return precision.error();
    }
    // A fallback to single precision only adds a note; the render still goes ahead.
    if (precision->fellBack) {
        note(plan, "the plug-in has no double-precision processing; rendering in single precision");
    }
    prepared.precision = *precision;
    return prepared;
}

// What the render loop is given: the source, the writer, the settings.
render::Spec specFor(const Plan& plan, render::Source& source, const Prepared& prepared,
                     audio::Writer& writer, render::ProgressBar& progress) {
    render::Spec spec;
    spec.channels = source.channels();
    spec.sampleRate = source.sampleRate();
    spec.expectedFrames = source.expectedFrames();
    spec.read = source.reader();
    // Captures the writer by reference, so the spec must not outlive the writer in renderToOutput.
    // Writer errors are recast as Output failures.
    spec.write = [&writer](const double* data,
                           std::int64_t frames) -> render::Result<std::int64_t> {
        auto written = writer.write(data, frames);
        if (!written) {
            return Error{Failure::Output, written.error().message};
        }
        return *written;
    };
    spec.precision = prepared.precision.used;
    spec.pattern = plan.pattern;
    // The tail is rounded to whole frames: 2 seconds at 44100 Hz gives 88200.
    spec.tailFrames = std::llround(plan.tailSeconds * source.sampleRate());
    spec.compensateFrames = prepared.compensateFrames;
    spec.params = prepared.bindings;
    // Holds the progress bar by reference, like write does.
    spec.progress = [&progress](std::int64_t done, std::int64_t total) {
        progress.update(done, total);
    };
    // Points at the flag the signal handler raises, so the render loop sees the first signal.
    spec.cancel = &render::interrupt::requested();
    return spec;
}

// The render into a temporary file, moved into place once it is whole.
render::Result<render::Stats> renderToOutput(const Plan& plan, render::Source& source,
                                             Prepared& prepared) {
    // Signals from here on remove the output's temporary file.
    render::interrupt::catchSignals();
    // The writer opens output->path(), the temporary file, while plan.output is passed only as the
    // name used in messages.
    auto output = render::OutputFile::create(plan.output, plan.overwrite);
    if (!output) {
        return output.error();
    }
    host::PluginInstance& instance = *prepared.instance;
    auto writer = audio::Writer::open(output->path(), plan.output, instance.numOutputs(),
                                      source.sampleRate(), prepared.format);
    if (!writer) {
        return Error{Failure::Output, writer.error().message};
    }
    // Enabled unless --quiet. finish runs whether or not the render succeeded.
    render::ProgressBar progress(!plan.quiet);
    render::Spec spec = specFor(plan, source, prepared, *writer, progress);
    auto stats = render::render(instance, spec);
    progress.finish();
    notesOf(plan, instance);
    if (!stats) {
        return stats;
    }
    // Closing comes before the interruption check, so a file missing frames is reported as an
    // output error.
    if (auto closed = writer->close(); !closed) {
        return Error{Failure::Output, closed.error().message};
    }
    // A stop request that arrives after the loop has returned still keeps the file from being
    // committed.
    if (render::interrupt::requested().load()) {
        return Error{Failure::Interrupted, "interrupted"};
    }
    // Only after commit succeeds does the file sit at plan.output.
    if (auto error = output->commit()) {
        return *error;
    }
    return stats;
}

void printSummary(const Plan& plan, const render::Source& source, const std::string& pluginPath,
                  const Prepared& prepared, const render::Stats& stats) {
    render::Report report;
    report.from = source.name();
    report.to = plan.output;
    report.pluginPath = pluginPath;
    report.sampleRate = source.sampleRate();
    report.inputChannels = source.channels();
    report.precision = render::precisionName(prepared.precision.used);
    report.format = prepared.format;
    report.compensateFrames = prepared.compensateFrames;
    report.params = prepared.bindings;
    render::printSummary(report, *prepared.instance, stats);
}

// Demo mode renders the built-in signal, and every other mode reads plan.input. Info mode never
// reaches this point, because run returns first.
render::Result<render::Source> openSource(const Plan& plan) {
    if (plan.mode == Plan::Mode::Demo) {
        return render::Source::demo();
    }
    return render::Source::openFile(plan.input);
}

// The steps run in order: plan, find the plug-in, open the source, check the output, prepare,
// render. Each step stops at its first error with that error's status.
int run(const render::Options& options) {
    auto plan = render::planRender(options);
    if (!plan) {
        return fail(plan.error());
    }
    auto pluginPath = render::findPlugin(plan->plugin);
    if (!pluginPath) {
        return fail(pluginPath.error());
    }
    if (plan->mode == Plan::Mode::Info) {
        return showInfo(*plan, *pluginPath);
    }
    auto source = openSource(*plan);
    if (!source) {
        return fail(source.error());
    }
    warn(source->warningBefore());
    // The output, checked before any work.
    if (auto where = render::OutputFile::check(plan->output, plan->overwrite); !where) {
        return fail(where.error());
    }
    auto prepared = preparePlugin(*plan, *pluginPath, *source);
    if (!prepared) {
        return fail(prepared.error());
    }
    auto stats = renderToOutput(*plan, *source, *prepared);
    if (!stats) {
        return fail(stats.error());
    }
    // Done: a reader that went away does not undo the render.
    render::interrupt::ignoreBrokenPipe();
    // The source's later warning is printed only after a successful render.
    warn(source->warningAfter());
    if (!plan->quiet) {
        printSummary(*plan, *source, *pluginPath, *prepared, *stats);
    }
    return 0;
}

// The footer of --help and --version.
void describeApp(CLI::App& app) {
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
        "Exit status: 0 done, 2 usage, 3 input, 4 plug-in, 5 output, 6 unexpected failure, "
        "128 + N on signal N.");
    // The version flag makes parse throw CallForVersion, which parseAndRun answers through
    // app.exit.
    app.set_version_flag("--version", std::string("kavro-render ") + KAVRO_VERSION);
}

// The options and flags; answers --precision, whose presence counts.
CLI::Option* addOptions(CLI::App& app, render::Options& o) {
    // Positional arguments are gathered unchecked here; planRender decides what they mean.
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
    // The option is handed back because only its count shows whether --precision was typed, which
    // choosePrecision needs alongside the value.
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
    return precisionOption;
}

int parseAndRun(int argc, char** argv) {
    render::Options o;
    CLI::App app{
        "kavro-render: run an audio file through the Kavro plug-in (or any VST 2.4 or LV2 "
        "effect)",
        "kavro-render"};
    describeApp(app);
    auto* precisionOption = addOptions(app, o);
    // Help and version leave through CLI11's own exit handling. Every other parse error becomes a
    // usage failure.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        // Newlines are replaced so the message stays a single error line.
        std::replace(message.begin(), message.end(), '\n', ' ');
        return fail(render::usage(message));
    }
    // Read after parsing, when the count reflects what was typed.
    o.precisionGiven = precisionOption->count() > 0;
    return run(o);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever escapes (running out of memory, say) is one error line and its
    // own status, not an abort.
    try {
        return parseAndRun(argc, argv);
    } catch (...) {
        return render::reportUnexpected(std::current_exception());
    }
}
