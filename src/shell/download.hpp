#pragma once
// Whole-body downloads for background workers (the updater), with a size
// limit and a check of every address before it is contacted, redirects
// included. The interface names no HTTP library.
//
// download() blocks; call it on a worker thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "lib/result.hpp"

namespace quorvane::shell {

struct DownloadRequest {
  std::string url;
  std::string accept;  // the Accept header
  size_t limit = 0;    // a larger body is an error
  std::string what;    // names the transfer in error texts ("could not reach the update server")
  std::string user_agent;
  std::chrono::milliseconds timeout{30'000};  // for each network wait
  // For the whole transfer, redirects included; zero for none. A server
  // that trickles a body without end would otherwise hold it for ever.
  std::chrono::milliseconds deadline{0};
  // Every address, the first and each redirect's, must pass before it is
  // contacted; its error is returned as it is.
  std::function<Result<void>(const std::string& url)> check_address;
};

struct Download {
  unsigned status = 0;
  std::string reason;  // the server's reason phrase, else the standard one
  std::string body;    // read only for a 200 answer
};

// Any final status is a Download; only a failure to get one (address,
// connection, TLS, time limits, a body over the limit or cut short) is an error.
Result<Download> download(const DownloadRequest& request);

}  // namespace quorvane::shell
