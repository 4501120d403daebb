#include "connection/downloads/download_queue.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "common/parallel.hpp"
#include "common/sha256.hpp"
#include "common/work_time.hpp"
#include "connection/downloads/cache_check_ahead.hpp"
#include "connection/downloads/download.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/files/sha256_text.hpp"
#include "connection/manifests/manifest_fetch.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_write.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

namespace {

// Files started and not yet settled: each holds its temporary file open.
constexpr std::size_t kMaxFilesInFlight = 16;

Status write_all(int fd, const char* data, std::size_t size) {
  if (const int error = platform::write_all(fd, {data, size}); error != 0) {
    return fail(platform::system_error_text(error));
  }
  return {};
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
  });
}

// Reads the whole (small) temporary file back through its path.
Result<std::string> read_back(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return fail(platform::system_error_text(errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(platform::system_error_text(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Replaces the temporary file's content with the repaired bytes.
Status rewrite_repaired(const TempFile& temp, std::string_view bytes) {
  if (::ftruncate(temp.fd(), 0) != 0)
    return fail("Reset downloaded text: " + platform::system_error_text(errno));
  if (::lseek(temp.fd(), 0, SEEK_SET) != 0) {
    return fail("Rewind downloaded text: " + platform::system_error_text(errno));
  }
  Status written = write_all(temp.fd(), bytes.data(), bytes.size());
  if (!written.ok()) return fail("Save verified original text: " + written.error());
  return {};
}

// The file's answer, refused when it is no success or names another content than the manifest.
Result<http::HttpResponse> request_download(PreparationContext& context, std::string_view url,
                                            std::chrono::milliseconds timeout,
                                            const std::string& name, const std::string& hash) {
  auto response = [&] {
    common::TimedWork timed(common::Work::kFetch);
    return http::http_get(context.http, url, timeout);
  }();
  if (!response.ok()) return std::move(response).take_error();
  if (!response->is_success()) {
    return fail("Download " + name + " from " + std::string(url) + ": HTTP " +
                http::status_text(response->status()));
  }
  if (auto header = response->header("X-Resource-Hash")) {
    if (!is_header_text(*header)) {
      return fail("Invalid resource hash header: failed to convert header to a str");
    }
    auto served = parse_sha256_text(*header);
    if (!served.ok()) return std::move(served).take_error();
    if (*served != hash) return fail(name + " changed on the server. Retry to fetch a fresh manifest.");
  }
  return response;
}

struct Arrived {
  std::shared_ptr<TempFile> temp;
  fs::path cache_path;
  std::string name;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint64_t received = 0;
  bool repairable = false;
  std::optional<std::string> encoding;
};

Error verification_failure(const Arrived& file) {
  std::string text = file.name + ": SHA-256 or size verification failed (expected " +
                     std::to_string(file.size) + " bytes, received " +
                     std::to_string(file.received) + "). ";
  if (file.encoding) {
    text += "The file host sent other bytes: " + unrequested_encoding_hint(*file.encoding) + ".";
  } else if (file.received == file.size) {
    // A transfer that changes bytes changes the length too; same length and other bytes is
    // a file replaced on the server without its manifest.
    text += "The file on the server differs from its manifest: it was changed without publishing "
            "the manifest again.";
  } else {
    text += "The file host must serve the original package bytes; upload in binary mode.";
  }
  return fail(text + " Game was not started.");
}

// Runs on whichever thread finishes the file: accepts the bytes only when size and digest match
// (or a text repair restores them), then gives them their content name. No flush: a cache file
// is measured and hashed again before every use, so one a crash left incomplete is fetched anew.
Status accept_download(const Arrived& file, const common::Sha256Digest& digest) {
  bool accepted = file.received == file.size && common::digest_hex(digest) == file.sha256;
  if (!accepted && file.repairable) {
    auto text = read_back(file.temp->path());
    if (!text.ok()) return fail("Read downloaded text: " + text.error());
    if (auto repaired = repair_text_download(*text, file.size, file.sha256)) {
      NOXAR_TRY(rewrite_repaired(*file.temp, *repaired));
      accepted = true;
    }
  }
  if (!accepted) return verification_failure(file);
  common::TimedWork timed(common::Work::kWrite);
  // Installing makes these very bytes durable: the disk starts on them while others arrive.
  platform::start_write_back(file.temp->fd());
  return persist_unflushed(std::move(*file.temp), file.cache_path);
}

}  // namespace

PipelineLayout download_layout() {
  const unsigned cores = common::usable_cores();
  if (cores < 2) return {};
  if (cores == 2) return {1, true};
  return {std::min(cores - 1, 3u), false};
}

DownloadQueue::DownloadQueue(PreparationContext& context, PipelineLayout layout,
                             PiecePipeline::WorkerGate gate, PiecePipeline::WorkerStart start)
    : context_(context),
      pipeline_(kDownloadPieceSize, kHashedPieces, layout, std::move(gate), std::move(start)) {}

bool DownloadQueue::in_flight(std::string_view sha256, std::uint64_t size) const {
  return std::any_of(started_.begin(), started_.end(), [&](const Started& file) {
    return file.file && file.size == size && file.sha256 == sha256;
  });
}

// Settles the oldest file started: its events, its count, its result.
Status DownloadQueue::settle_front() {
  Started file = std::move(started_.front());
  started_.pop_front();
  if (!file.file) {
    ++context_.cached_files;
    emit_preparation_progress(context_, stage::kCached, file.name, file.size, file.size);
    return {};
  }
  NOXAR_TRY(pipeline_.wait(*file.file));
  ++context_.downloaded_files;
  emit_preparation_progress(context_, stage::kDownloaded, file.name, file.size, file.size);
  return {};
}

// Settles the files at the front whose results are known, without waiting.
Status DownloadQueue::settle_ready() {
  while (!started_.empty() &&
         (!started_.front().file || pipeline_.finished(*started_.front().file))) {
    NOXAR_TRY(settle_front());
  }
  return {};
}

// Files started earlier come first: their failure is the one to tell.
Error DownloadQueue::first_failure(Error own) {
  Status earlier = finish();
  if (!earlier.ok()) return std::move(earlier).take_error();
  return own;
}

Status DownloadQueue::finish() {
  while (!started_.empty()) NOXAR_TRY(settle_front());
  return {};
}

// Stops, limits and the file's names in the cache. Every failure is told after those of the
// files before it.
Result<DownloadQueue::Admitted> DownloadQueue::admit(std::uint64_t size, std::string_view sha256,
                                                     std::string_view display_name,
                                                     bool allow_text_repair) {
  NOXAR_TRY(settle_ready());
  if (started_.size() >= kMaxFilesInFlight) NOXAR_TRY(settle_front());
  if (Status go_on = stop_point(*context_.stop); !go_on.ok()) {
    return first_failure(std::move(go_on).take_error());
  }
  if (size > UINT64_MAX - context_.running_total) return first_failure(fail("Download size overflow"));
  context_.running_total += size;
  if (size > kMaxFileBytes || context_.running_total > kMaxPackageBytes) {
    return first_failure(fail("Download exceeds the file/package size limit"));
  }
  auto hash = parse_sha256_text(sha256);
  if (!hash.ok()) return first_failure(std::move(hash).take_error());
  // A file checked ahead was found whole under this very name, joined the same way.
  auto cache_path = checked_ahead(context_, *hash, size)
                        ? Result<fs::path>(context_.cache_dir / *hash)
                        : join_without_links(context_.cache_dir, *hash);
  if (!cache_path.ok()) return first_failure(std::move(cache_path).take_error());
  const bool repairable =
      allow_text_repair && is_text_file(display_name) && size <= kMaxRepairableTextBytes;
  return Admitted{std::move(*hash), std::move(*cache_path), repairable,
                  repairable ? 2 * size : size};
}

Result<fs::path> DownloadQueue::start(std::string_view url, std::uint64_t size,
                                      std::string_view sha256, std::string_view display_name,
                                      bool allow_text_repair, std::chrono::milliseconds timeout) {
  auto admitted = admit(size, sha256, display_name, allow_text_repair);
  if (!admitted) return std::move(admitted).take_error();
  const std::string name(display_name);
  const std::string& hash = admitted->sha256;
  const fs::path& cache_path = admitted->cache_path;
  const bool repairable = admitted->repairable;
  const std::uint64_t allowance = admitted->allowance;

  // A file already on its way to the cache is a hit once it lands there.
  if (checked_ahead(context_, hash, size) || in_flight(hash, size) ||
      verify_file(cache_path, size, hash, context_.hashed)) {
    started_.push_back({std::nullopt, name, hash, size, size});
    NOXAR_TRY(settle_ready());
    return cache_path;
  }

  // Every file's request is told as it starts, whatever is still under way before it.
  Started file{std::nullopt, name, hash, size, 0};
  emit_preparation_progress(context_, stage::kDownloading, name, 0, size);
  auto response = request_download(context_, url, timeout, name, hash);
  if (!response.ok()) return first_failure(std::move(response).take_error());
  const std::optional<std::string> encoding = unrequested_encoding(*response);

  // From here the temporary file is removed on every way out but the final move.
  auto created = create_temp_file(context_.cache_dir);
  if (!created.ok()) return first_failure(fail("Create download: " + created.error()));
  auto temp = std::make_shared<TempFile>(std::move(created).value());
  const PiecePipeline::FileId id = pipeline_.open([temp](std::string_view bytes) -> Status {
    common::TimedWork timed(common::Work::kWrite);
    Status saved = write_all(temp->fd(), bytes.data(), bytes.size());
    if (!saved.ok()) return fail("Save download: " + saved.error());
    return {};
  });
  Arrived arrived{temp, cache_path, name, hash, size, 0, repairable, encoding};
  temp.reset();  // the pipeline's writer and the finisher hold it: it goes with them
  auto given_up = [&](Error error) {
    pipeline_.abandon(id);
    arrived.temp.reset();
    return first_failure(std::move(error));
  };
  // Hands the file to the pipeline and tells the first failure among it and those before it.
  auto closed = [&] {
    file.received = arrived.received;
    pipeline_.close(id, [arrived = std::move(arrived)](const common::Sha256Digest& digest) {
      return accept_download(arrived, digest);
    });
    file.file = id;
    started_.push_back(std::move(file));
  };

  auto last_event = context_.clock->now_monotonic();
  while (true) {
    std::span<char> piece = pipeline_.piece();
    std::size_t filled = 0;
    while (filled < piece.size()) {
      common::TimedWork timed(common::Work::kFetch);
      auto got = response->read(piece.data() + filled, piece.size() - filled);
      if (!got.ok()) return given_up(fail("Download interrupted: " + name + ": " + got.error()));
      if (*got == 0) break;
      filled += *got;
      const std::uint64_t so_far = arrived.received + filled;
      if (so_far > allowance) {
        std::string text = name + ": download is larger than declared";
        if (encoding) text += " (" + unrequested_encoding_hint(*encoding) + ")";
        return given_up(fail(text));
      }
      // On a slow link a piece takes long to fill: the player sees the bytes as they come.
      auto now = context_.clock->now_monotonic();
      if (now - last_event >= kProgressInterval) {
        emit_preparation_progress(context_, stage::kDownloading, name, so_far, size);
        last_event = now;
      }
    }
    if (filled == 0) break;
    arrived.received += filled;
    pipeline_.submit(id, filled);
    if (pipeline_.failed(id)) {
      // A write failed (a full disk): the rest of the body cannot be kept.
      closed();
      Status told = finish();
      if (told.ok()) return fail("Save download: " + name);  // not reached: the write failed
      return std::move(told).take_error();
    }
    if (Status settled = settle_ready(); !settled.ok()) {
      pipeline_.abandon(id);
      return std::move(settled).take_error();
    }
  }

  closed();
  return cache_path;
}

}  // namespace noxar::connection
