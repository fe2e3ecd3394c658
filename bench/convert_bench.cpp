// Runs one writing graph on a file, flat out, for the benchmarks: `type2 IN OUT` (type 1 to type 2)
// or `type1 IN OUT` (type 2 to type 1). Prints the frames per second.
#include <chrono>
#include <cstdio>
#include <string>

#include "dshow/filters/avi_mux.h"
#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_muxer.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/file_writer.h"
#include "dshow/graph/filter_graph.h"

using namespace kelvane::dshow;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kelvane_convert_bench type1|type2 IN OUT\n");
    return 2;
  }
  const std::string target = argv[1];
  FilterGraph graph;
  // Without a reference clock the graph delivers samples as fast as the filters take them instead
  // of at playback pace, so the frames-per-second figure measures throughput.
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto mux = std::make_shared<AviMux>();
  auto writer = std::make_shared<FileWriter>();
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  graph.AddFilter(mux, "avimux");
  graph.AddFilter(writer, "destination");
  // Loading the input, naming the output and linking source to splitter all share the one message
  // naming the input, and the chain stops at the first failure.
  if (Failed(source->Load(argv[2])) || Failed(writer->SetFileName(argv[3])) ||
      Failed(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)))) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  // The pin is looked up at each call, not once, so each connection reads pinCount as it stands
  // then and takes the pin just before the last one.
  auto freeMuxInput = [&]() -> InputPin& { return *mux->inputPin(mux->pinCount() - 2); };
  bool connected = false;
  // "type2" sends the splitter's first output through a DV splitter into two mux inputs; any other
  // target sends the splitter's first two outputs through a DV muxer into one.
  if (target == "type2") {
    auto dv = std::make_shared<DvSplitter>();
    graph.AddFilter(dv, "dvsplitter");
    // The && chain stops at the first failing connection and leaves connected false.
    connected = Succeeded(graph.ConnectDirect(*splitter->outputPin(0), *dv->inputPin(0))) &&
                Succeeded(graph.ConnectDirect(*dv->outputPin(0), freeMuxInput())) &&
                Succeeded(graph.ConnectDirect(*dv->outputPin(1), freeMuxInput()));
  } else {
    auto dvMuxer = std::make_shared<DvMuxer>();
    graph.AddFilter(dvMuxer, "dvmuxer");
    connected = Succeeded(graph.ConnectDirect(*splitter->outputPin(0), *dvMuxer->inputPin(0))) &&
                Succeeded(graph.ConnectDirect(*splitter->outputPin(1), *dvMuxer->inputPin(1))) &&
                Succeeded(graph.ConnectDirect(*dvMuxer->outputPin(0), freeMuxInput()));
  }
  if (!connected || Failed(graph.ConnectDirect(*mux->outputPin(0), *writer->inputPin(0)))) {
    std::fprintf(stderr, "cannot build the %s graph\n", target.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  graph.Run();
  GraphEvent event{};
  // Polled in steps of 1000 with no limit on the number of tries, so a graph that never completes
  // keeps the benchmark waiting.
  while (!graph.WaitForCompletion(1000, &event)) {
  }
  graph.Stop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The frame count is the duration divided by 400000; for example, a duration of 1000000000 gives
  // 2500 frames. With no seeking interface the count is 0, so the rate printed is 0.
  const auto frames = graph.Seeking() ? graph.Seeking()->GetDuration() / 400000 : 0;
  std::printf("%s: %.2f s, about %.0f frames/s%s\n", target.c_str(), seconds, static_cast<double>(frames) / seconds,
              writer->producedDestination() ? "" : " (no file written)");
  // The timing is printed even when nothing was written, but the exit status is then 1.
  return writer->producedDestination() ? 0 : 1;
}
