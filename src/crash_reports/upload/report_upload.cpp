/*
 * Sends stored reports to the crash-report service, exports them to a local folder and retries
 * unfinished uploads. An upload runs in two stages: the redacted document goes first, and the
 * receipt for it carries the id and token that the dump request needs. The state saved before each
 * stage tells the maintenance passes what is left to do after a failure or an exit. An upload
 * holds upload_lock from load to finish and takes records_lock briefly for each save, which keeps
 * the lock order of the store.
 */
#include "crash_reports/upload/report_upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "common/json_record.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/json_values.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/redaction/redaction.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/store/report_list.hpp"
#include "http/http_client.hpp"
#include "platform/file_hash.hpp"
#include "platform/file_ops.hpp"

namespace noxar::crash_reports {
namespace {

// The members of a receipt that are read, each as sent.
struct ReceiptMembers {
  // Kept as raw JSON, so that a member of the wrong type reaches the checks in read_upload_receipt
  // and gets their error instead of failing the whole read.
  std::optional<json::Value> report_id;
  std::optional<json::Value> upload_token;
  std::optional<json::Value> max_dump_bytes;
};

}  // namespace
}  // namespace noxar::crash_reports

template <>
struct noxar::json::RecordTraits<noxar::crash_reports::ReceiptMembers> {
  using T = noxar::crash_reports::ReceiptMembers;
  static constexpr std::string_view name = "UploadReceipt";
  static constexpr auto fields =
      std::make_tuple(field("reportId", &T::report_id), field("uploadToken", &T::upload_token),
                      field("maxDumpBytes", &T::max_dump_bytes));
};

namespace noxar::crash_reports {
namespace {

const std::string kUploadUnavailable = "Report upload unavailable; report kept locally";
const std::string kInvalidUploadResponse = "Invalid upload response";

// Reports leave the machine only over https; plain http is allowed to loopback addresses alone.
bool is_allowed_endpoint(std::string_view endpoint) {
  auto url = common::Url::parse(endpoint);
  if (!url.ok()) return false;
  if (url->scheme() == "https") return true;
  if (url->scheme() != "http") return false;
  const std::string& host = url->hostname();
  // The host must be an IPv4 address before its prefix counts, or a name that merely begins with
  // "127." would pass. The name "localhost" is refused as well.
  if (url->host_kind() == common::Url::HostKind::kIpv4) return host.starts_with("127.");
  return host == "[::1]";
}

Result<http::HttpClient> build_upload_client(const UploadSettings& settings) {
  // Checked before a client exists, so a refused endpoint sends nothing.
  if (!is_allowed_endpoint(settings.endpoint)) return fail("Upload client unavailable");
  http::HttpClientOptions options;
  options.connect_timeout = settings.connect_timeout;
  options.request_timeout = settings.request_timeout;
  options.stop = settings.stop;
  auto client = http::build_http_client(options);
  if (!client) return fail("Upload client unavailable");
  return client;
}

// The document's comment and contact as the player gave them, cut and (the comment) redacted.
// A document that is neither an object nor null comes from an edited file and is refused.
Status set_comment_and_contact(const ReportStore& store, LocalReport& record,
                               std::string_view comment, std::string_view contact) {
  if (record.report.is_null()) record.report = json::Value::object();
  if (!record.report.is_object()) return fail("Invalid local report");
  // Cut first and redacted afterwards, so the limit applies to what the player typed; a
  // replacement may change the stored length.
  record.report["comment"] = redact_text(first_chars(comment, kMaxCommentChars), known_values(store));
  record.report["contact"] = first_non_control_chars(contact, kMaxContactChars);
  return {};
}

}  // namespace

// Accepts a receipt only when both the report id and the token have their exact form, since both
// go into the dump request. The dump limit is optional here: without a usable one the receipt
// still stands, and send_dump then refuses the dump.
Result<UploadReceipt> read_upload_receipt(std::string_view body) {
  // A body of exactly kMaxReceiptBytes is still read; one byte more is refused before parsing.
  if (body.size() > kMaxReceiptBytes) return fail(kInvalidUploadResponse);
  auto value = json::parse(body);
  if (!value) return fail(kInvalidUploadResponse);
  if (!value->is_object()) return fail("Invalid report receipt");
  // A parsed object keeps the last of a key given twice; the strict reader refuses it.
  auto members = json::read_text<ReceiptMembers>(body);
  if (!members) return fail(kInvalidUploadResponse);
  auto text_member = [](const std::optional<json::Value>& member) -> std::optional<std::string> {
    if (!member || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
  };
  UploadReceipt receipt;
  auto report_id = text_member(members->report_id);
  if (!report_id || !is_report_id(*report_id)) return fail("Invalid report receipt");
  auto token = text_member(members->upload_token);
  if (!token || !is_upload_token(*token)) return fail("Invalid dump receipt");
  receipt.report_id = std::move(*report_id);
  receipt.upload_token = std::move(*token);
  if (members->max_dump_bytes) receipt.max_dump_bytes = non_negative_integer(*members->max_dump_bytes);
  return receipt;
}

namespace {

// SHA-256 of exactly `size` bytes of the open file from its start.
std::optional<std::string> hash_dump(int fd, std::uint64_t size) {
  // The offset belongs to the open file, so it is set to the start here and again before the bytes
  // are sent.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  auto hashed = platform::hash_open_file(fd, size);
  // A file that yields fewer bytes than its recorded size gives no hash, since the request
  // declares that size.
  if (!hashed.ok() || hashed.size != size) return std::nullopt;
  return std::move(hashed.sha256);
}

// Second stage of an upload. The caller has already saved the pending-dump state, so any error
// returned before the final save leaves the report to be picked up by a later maintenance pass.
Result<ReportSummary> send_dump(const ReportStore& store, const http::HttpClient& client,
                                LocalReport& record, const UploadReceipt& receipt) {
  const std::string sent = "Base report " + receipt.report_id + " sent; ";
  auto folder = report_folder(store.root, record.id);
  if (!folder) return std::move(folder).take_error();
  const std::filesystem::path dump = *folder / "crash.dmp";
  struct stat info {};
  if (::stat(dump.c_str(), &info) != 0) return fail("Base report sent; dump is unavailable");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The smaller of the service's limit and the local one applies. An empty dump and a receipt
  // without a limit end with the same message.
  if (!receipt.max_dump_bytes || size == 0 ||
      size > std::min(*receipt.max_dump_bytes, kMaxDumpBytes)) {
    return fail(sent + "dump exceeds hosting limit");
  }

  // One open file is hashed and then sent: a dump replaced meanwhile cannot make the declared
  // hash differ from the bytes sent.
  platform::UniqueFd fd(::open(dump.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail("Cannot open dump");
  const auto sha256 = hash_dump(fd.get(), size);
  if (!sha256) return fail("Cannot verify dump");
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return fail("Cannot open dump");

  http::HttpRequest request;
  request.method = "POST";
  // The id from the receipt was checked to be plain hex digits, so it needs no escaping in the
  // query.
  request.url = store.upload.endpoint + "?action=dump&id=" + receipt.report_id;
  request.headers = {{"Authorization", "Bearer " + receipt.upload_token},
                     {"Content-Type", "application/octet-stream"},
                     {"X-Content-SHA256", *sha256},
                     {"User-Agent", ""}};
  std::uint64_t remaining = size;
  const int raw = fd.get();
  request.body_size = size;
  request.timeout_scope = http::TimeoutScope::kWholeExchange;
  // Borrows the descriptor and the counter, so both must live until send returns.
  request.body_reader = [raw, &remaining](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
    if (remaining == 0) return 0;
    // Capped at the declared size, so a file that grew is not sent too long. For 100 bytes and a
    // buffer of 64, full reads give 64, then 36, then 0 for the end.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, remaining));
    for (;;) {
      const ssize_t got = ::read(raw, buffer, want);
      // A read broken off by a signal has taken nothing and is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      // A file that shrank since it was hashed is not sent short.
      if (got <= 0) return -1;
      remaining -= static_cast<std::uint64_t>(got);
      return got;
    }
  };
  auto response = client.send(request);
  if (!response) return fail(sent + "dump upload failed");
  if (!response->is_success()) {
    return fail(sent + "dump upload HTTP " + std::to_string(response->status()));
  }
  record.dump_uploaded = true;
  record.state = std::string(kStateSubmitted);
  NOXAR_TRY(save_local_report(store, record));
  return summarize_report(store.root, record);
}

}  // namespace

// Runs the whole upload of one report, for the player's own request and for a maintenance retry
// alike. Once the pending state is saved, a failed exchange or an unusable receipt leaves it in
// place, so the report is tried again later.
Result<ReportSummary> upload_report(const ReportStore& store, std::string_view id,
                                    std::string_view comment, std::string_view contact,
                                    bool include_dump) {
  // Built before the record is touched, so a refused endpoint leaves the report as it was.
  auto client = build_upload_client(store.upload);
  if (!client) return std::move(client).take_error();
  auto held = store.upload_lock->lock_ignoring_poison();

  auto loaded = load_local_report(store.root, id);
  if (!loaded) return std::move(loaded).take_error();
  LocalReport record = std::move(loaded).value();
  // After consent the stored comment and contact are final. Maintenance passes empty texts, which
  // would otherwise wipe them.
  if (!record.consented) NOXAR_TRY(set_comment_and_contact(store, record, comment, contact));
  record.consented = true;
  record.dump_consented = include_dump;
  record.state = std::string(kStatePending);
  // Saved before anything is sent, so that an exit during the exchange leaves a report that
  // maintenance finds again.
  NOXAR_TRY(save_local_report(store, record));

  http::HttpRequest request;
  request.method = "POST";
  request.url = store.upload.endpoint;
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", ""}};
  // Redacted once more because the register may have learned values since the draft was made. The
  // result goes into the request alone; the stored record keeps its document.
  request.body = json::to_compact(redact_document_again(record.report, known_values(store)));
  request.timeout_scope = http::TimeoutScope::kWholeExchange;
  auto response = client->send(request);
  if (!response) return fail(kUploadUnavailable);
  auto body = response->read_to_string(kMaxReceiptBytes + 1);
  // A receipt still arriving when the bound ran out never came; it is not a malformed one.
  if (!body) return fail(response->timed_out() ? kUploadUnavailable : kInvalidUploadResponse);
  if (!response->is_success()) {
    const int status = response->status();
    // These answers reject the content itself, so sending it again unchanged would not help. The
    // report becomes a draft without consent, which maintenance passes over and whose comment can
    // be changed again. Another status, such as 503, leaves it pending.
    if (status == 400 || status == 413 || status == 415) {
      record.consented = false;
      record.state = std::string(kStateDraft);
      NOXAR_TRY(save_local_report(store, record));
    }
    return fail("Report upload HTTP " + std::to_string(status) + "; report kept locally");
  }
  auto receipt = read_upload_receipt(*body);
  if (!receipt) return std::move(receipt).take_error();
  // The token is ours now: should it ever reach a log, no later report carries it.
  PlayerValues token;
  token.secrets.push_back(receipt->upload_token);
  store.player->add(token);

  record.server_report_id = receipt->report_id;
  record.state = std::string(kStateSubmitted);
  NOXAR_TRY(save_local_report(store, record));
  // A dump that was accepted by an earlier attempt is not sent a second time.
  if (!include_dump || record.dump_uploaded) return summarize_report(store.root, record);

  // The saved record does not hold the token, because save_local_report drops it. A retry from
  // this state therefore starts with the document again, to get a new receipt, before it sends the
  // dump.
  record.state = std::string(kStatePendingDump);
  NOXAR_TRY(save_local_report(store, record));
  return send_dump(store, *client, record, *receipt);
}

Status store_comment_and_contact(const ReportStore& store, std::string_view id,
                                 std::string_view comment, std::string_view contact) {
  auto guard = store.records_lock->lock_ignoring_poison();
  auto record = load_local_report(store.root, id);
  if (!record) return std::move(record).take_error();
  // Counts as success and changes nothing, since the text the player agreed to send must stay as
  // it was.
  if (record->consented) return {};
  NOXAR_TRY(set_comment_and_contact(store, *record, comment, contact));
  auto folder = report_folder(store.root, id);
  if (!folder) return std::move(folder).take_error();
  // Written directly because records_lock is already held and save_local_report would take it
  // again.
  return write_json_atomically(*folder / "record.json", *record);
}

Result<std::string> export_report(const ReportStore& store, std::string_view id,
                                  bool include_dump) {
  // Held to the end, so the record and its dump cannot change through another holder of the lock
  // between the two copies.
  auto guard = store.records_lock->lock_ignoring_poison();
  auto record = load_local_report(store.root, id);
  if (!record) return std::move(record).take_error();
  // The id can be joined to the path as it is, because the load above has already refused
  // malformed ones.
  const std::filesystem::path folder = store.root / "exports" / std::string(id);
  NOXAR_TRY(write_json_atomically(folder / "report.json",
                                  redact_document_again(record->report, known_values(store))));
  if (include_dump) {
    auto report = report_folder(store.root, id);
    if (!report) return std::move(report).take_error();
    std::error_code error;
    const auto size = std::filesystem::file_size(*report / "crash.dmp", error);
    if (error || size > kMaxDumpBytes) return fail("Dump unavailable or exceeds local size limit");
    // Copied byte for byte; redaction applies to the document alone.
    std::filesystem::copy_file(*report / "crash.dmp", folder / "crash.dmp",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return fail("Cannot export dump");
  }
  return text::path_to_text(folder);
}

void run_report_maintenance(const ReportStore& store) {
  std::vector<std::string> picked;
  // The list is newest first and leaves out dismissed reports, so recent ones are retried first
  // and a dismissed one is not picked. The ids are collected before any upload starts, because
  // uploads rewrite the records.
  for (const ReportSummary& summary : list_reports(store)) {
    if (summary.state != kStatePending && summary.state != kStatePendingDump) continue;
    picked.push_back(summary.id);
    if (picked.size() == kMaxRetriesPerPass) break;
  }
  for (const std::string& id : picked) {
    // Loaded again for the consent flags, which a summary does not carry. The choice about the
    // dump is the one saved with the consent.
    auto record = load_local_report(store.root, id);
    if (!record || !record->consented) continue;
    (void)upload_report(store, id, "", "", record->dump_consented);
  }
}

void run_report_maintenance_passes(const ReportStore& store,
                                   const std::function<bool(std::chrono::seconds)>& wait,
                                   const std::function<void()>& announce) {
  for (int pass = 0; pass < kMaintenancePasses; ++pass) {
    // The pause comes before the first pass too. A false answer from wait ends the run without
    // another pass.
    if (!wait(kMaintenancePause)) return;
    run_report_maintenance(store);
    // Called after each finished pass, even when nothing was uploaded, because the pass does not
    // report what it changed.
    announce();
  }
}

}  // namespace noxar::crash_reports
