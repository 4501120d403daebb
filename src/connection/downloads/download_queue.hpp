#pragma once
// The downloads of one step. Each file is fetched on the calling thread, one after another, while
// the files before it are still being written, hashed and moved into the server cache by the
// pipeline's workers. A file's "downloading" events come as its bytes do; its "downloaded" or
// "cached" event, the counters and the first failure follow the order the files were started in.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "connection/context/preparation_context.hpp"
#include "connection/downloads/piece_pipeline.hpp"

namespace noxar::connection {

// How the pipeline's work is spread over the CPUs this process may use: one core does it all on
// the receiving thread; two split fetching and writing from hashing; more write and hash files
// side by side.
PipelineLayout download_layout();

class DownloadQueue {
 public:
  // `gate` holds the workers before each step; tests use it.
  DownloadQueue(PreparationContext& context, PipelineLayout layout,
                PiecePipeline::WorkerGate gate = {}, PiecePipeline::WorkerStart start = {});
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;

  // The file's place in the server cache, which holds it once finish() succeeds. A failure is
  // this file's or, when one failed, an earlier file's.
  Result<std::filesystem::path> start(std::string_view url, std::uint64_t size,
                                      std::string_view sha256, std::string_view display_name,
                                      bool allow_text_repair, std::chrono::milliseconds timeout);
  // Waits for every file started; the first failure in the order they were started.
  Status finish();

 private:
  struct Started {
    std::optional<PiecePipeline::FileId> file;  // none for a cache hit
    std::string name;
    std::string sha256;
    std::uint64_t size = 0;
    std::uint64_t received = 0;
  };

  // What start() takes from its arguments before it asks for anything.
  struct Admitted {
    std::string sha256;
    std::filesystem::path cache_path;
    bool repairable = false;
    std::uint64_t allowance = 0;  // the most bytes the body may bring
  };
  Result<Admitted> admit(std::uint64_t size, std::string_view sha256,
                         std::string_view display_name, bool allow_text_repair);

  Status settle_front();
  Status settle_ready();
  Error first_failure(Error own);
  bool in_flight(std::string_view sha256, std::uint64_t size) const;

  PreparationContext& context_;
  PiecePipeline pipeline_;
  std::deque<Started> started_;  // not yet settled, in the order started
};

}  // namespace noxar::connection
