// The topic-string cache at its working size of 7,200 entries: insert of a
// topic string already cached, insert of new ones while the cache trims its
// least recently used entries, and lookup by id into a 10,241-byte buffer.
// The reference is the plain form in the same run: a mutex, an unordered map
// from the id text to the topic string, and the same SHA-1 digest through
// OpenSSL. After the run the ratios cache / reference are printed.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Conversions.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "ratio_reporter.h"

namespace {

constexpr std::size_t kEntries = 7200;
constexpr std::size_t kPool = 20000;
constexpr std::size_t kBuffer = 10241;

// Topic strings of the shape the queue managers report: a few levels, 40
// to 120 characters.
const std::vector<std::string>& Topics() {
  static const std::vector<std::string> topics = [] {
    std::vector<std::string> out;
    out.reserve(kPool);
    for (std::size_t i = 0; i < kPool; ++i) {
      std::string t = "region/" + std::to_string(i % 17) + "/store/" + std::to_string(i) + "/sales/";
      t.append(i % 80, static_cast<char>('a' + i % 26));
      out.push_back(t);
    }
    return out;
  }();
  return topics;
}

std::string IdText(const std::string& topic) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(topic.data(), topic.size(), digest, &length, EVP_sha1(), nullptr);
  char text[41];
  VYD_HexToChars(text, digest, 40, 20, 1);
  return std::string(text, 40);
}

void Insert(VYD_TopicStringCollection& cache, const std::string& topic, char* id) {
  cache.insert(VYD_TopicString::CopyTopicString(topic.data(), topic.size()), id, 41);
}

// The reference: a locked map from id text to topic string.
class PlainCache {
 public:
  std::string Insert(const std::string& topic) {
    std::string id = IdText(topic);
    std::lock_guard<std::mutex> lock(mutex_);
    map_.try_emplace(id, topic);
    return id;
  }
  bool Lookup(const std::string& id, char* destination, std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(id);
    if (it == map_.end()) return false;
    const std::size_t n = it->second.size() < length - 1 ? it->second.size() : length - 1;
    std::memcpy(destination, it->second.data(), n);
    destination[n] = '\0';
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> map_;
};

void BM_TopicCache_InsertCached(benchmark::State& state) {
  VYD_TopicStringCollection cache;
  char id[41];
  for (std::size_t i = 0; i < kEntries; ++i) Insert(cache, Topics()[i], id);
  std::size_t i = 0;
  for (auto _ : state) {
    Insert(cache, Topics()[i], id);
    benchmark::DoNotOptimize(id);
    if (++i == kEntries) i = 0;
  }
  state.counters["entries"] = static_cast<double>(cache.Size());
}
BENCHMARK(BM_TopicCache_InsertCached);

void BM_Plain_InsertCached(benchmark::State& state) {
  PlainCache cache;
  for (std::size_t i = 0; i < kEntries; ++i) cache.Insert(Topics()[i]);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Insert(Topics()[i]));
    if (++i == kEntries) i = 0;
  }
}
BENCHMARK(BM_Plain_InsertCached);

// New topic strings into a full cache: every insert past 7,200 entries
// first drops the 101 least recently used.
void BM_TopicCache_InsertNew(benchmark::State& state) {
  VYD_TopicStringCollection cache;
  char id[41];
  for (std::size_t i = 0; i < kEntries; ++i) Insert(cache, Topics()[i], id);
  std::size_t i = kEntries;
  for (auto _ : state) {
    Insert(cache, Topics()[i], id);
    if (++i == kPool) i = 0;
  }
  state.counters["entries"] = static_cast<double>(cache.Size());
}
BENCHMARK(BM_TopicCache_InsertNew);

void BM_TopicCache_Lookup(benchmark::State& state) {
  VYD_TopicStringCollection cache;
  std::vector<std::string> ids(kEntries);
  char id[41];
  for (std::size_t i = 0; i < kEntries; ++i) {
    Insert(cache, Topics()[i], id);
    ids[i] = id;
  }
  std::vector<char> buffer(kBuffer);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.getTopicstrByUUID(ids[i].c_str(), buffer.data(), buffer.size()));
    if (++i == kEntries) i = 0;
  }
}
BENCHMARK(BM_TopicCache_Lookup);

void BM_Plain_Lookup(benchmark::State& state) {
  PlainCache cache;
  std::vector<std::string> ids(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) ids[i] = cache.Insert(Topics()[i]);
  std::vector<char> buffer(kBuffer);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Lookup(ids[i], buffer.data(), buffer.size()));
    if (++i == kEntries) i = 0;
  }
}
BENCHMARK(BM_Plain_Lookup);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    std::printf("(time per iteration, topic-string cache over the plain map)\n");
    r.PrintRatio("BM_TopicCache_InsertCached", "BM_Plain_InsertCached");
    r.PrintRatio("BM_TopicCache_InsertNew", "BM_Plain_InsertCached");
    r.PrintRatio("BM_TopicCache_Lookup", "BM_Plain_Lookup");
  });
}
