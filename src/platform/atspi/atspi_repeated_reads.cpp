// Every call an AppTree makes, and the calls of the app's last request asked
// again before they are needed.
#include <algorithm>
#include <utility>

#include "platform/atspi/atspi_app_tree.h"

namespace tavrin::atspi {

namespace {

// The most calls of one request kept for the next: they are sent as one
// batch, which like any other must be answered within one call's timeout.
constexpr std::size_t maxKeptReads = 500;

// What tells two calls to the same app apart: the object, the method and the
// arguments.
std::string keyOf(const MethodCall& call) {
  std::string key = call.path + '\n' + call.interface + '.' + call.method + '\n';
  if (call.parameters) {
    GVariant* parameters = call.parameters.get();
    key += g_variant_get_type_string(parameters);
    key.append(static_cast<const char*>(g_variant_get_data(parameters)), g_variant_get_size(parameters));
  }
  return key;
}

MethodCall copyOf(const MethodCall& call) {
  return {call.destination, call.path, call.interface, call.method,
          Variant(call.parameters ? g_variant_ref(call.parameters.get()) : nullptr)};
}

bool anyTimedOut(const std::vector<Answer>& answers) {
  return std::any_of(answers.begin(), answers.end(), [](const Answer& a) { return a.timedOut; });
}

}  // namespace

AppTree::~AppTree() {
  if (lastReads_ != nullptr && !reads_.empty()) *lastReads_ = std::move(reads_);
}

// NOTE: an app answers one call after the other, and reading it takes a
// chain of batches, each waiting on the one before (the cache, the children
// the cache leaves out, then the frames and values of what was found); the
// app sits idle while its cache is taken in and between the batches. An app
// read again is mostly the same objects asked the same things, so the calls
// of its last request are sent right behind the call for its cache, and the
// chain finds most of its answers waiting. Those answers are this request's
// own, given moments before; the last request lends only the questions. A
// call not asked early is asked when needed; one about an object now gone
// gets the error it would have got anyway.
void AppTree::askLastReadsAgain() {
  if (lastReads_ == nullptr || lastReads_->empty()) return;
  std::vector<MethodCall> calls;
  for (const MethodCall& read : *lastReads_) {
    if (earlyCalls_.emplace(keyOf(read), calls.size()).second) calls.push_back(copyOf(read));
  }
  early_ = CallsInFlight(bus_, calls, timeoutMs_);
}

void AppTree::takeEarlyAnswers() {
  if (early_.empty()) return;
  earlyAnswers_ = early_.answers();
  if (anyTimedOut(earlyAnswers_)) silent_ = true;
}

std::vector<Answer> AppTree::call(std::vector<MethodCall> calls) {
  if (!silent_) takeEarlyAnswers();
  if (silent_) return std::vector<Answer>(calls.size());
  std::vector<Answer> answers(calls.size());
  std::vector<MethodCall> unanswered;
  std::vector<std::size_t> unansweredAt;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (reads_.size() < maxKeptReads) reads_.push_back(copyOf(calls[i]));
    auto early = earlyCalls_.find(keyOf(calls[i]));
    if (early != earlyCalls_.end()) {
      answers[i] = std::move(earlyAnswers_[early->second]);
      earlyCalls_.erase(early);
      continue;
    }
    unanswered.push_back(std::move(calls[i]));
    unansweredAt.push_back(i);
  }
  std::vector<Answer> asked = callAll(bus_, unanswered, timeoutMs_);
  for (std::size_t i = 0; i < asked.size(); ++i) answers[unansweredAt[i]] = std::move(asked[i]);
  if (anyTimedOut(answers)) silent_ = true;
  return answers;
}

}  // namespace tavrin::atspi
