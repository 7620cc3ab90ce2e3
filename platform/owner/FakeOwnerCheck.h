#pragma once

// An owner check for tests: answers what the test sets, at once or when the test says so, and
// counts the questions.

#include "platform/owner/OwnerCheck.h"

#include <QPromise>

#include <memory>
#include <vector>

namespace vantrelle {

class FakeOwnerCheck final : public OwnerCheck {
  public:
    enum class Answer { consent, refusal, unavailable, later };

    explicit FakeOwnerCheck(Answer answer = Answer::consent) : answer_(answer) {}

    void setAnswer(Answer answer) { answer_ = answer; }
    int asked() const { return asked_; }

    QFuture<bool> check() override {
        ++asked_;
        if (answer_ != Answer::later) return QtFuture::makeReadyFuture(answer_ == Answer::consent);
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        waiting_.push_back(promise);
        return promise->future();
    }

    // Answers every check asked with `Answer::later`.
    void answerWaiting(bool consent) {
        for (auto& promise : waiting_) {
            promise->addResult(consent);
            promise->finish();
        }
        waiting_.clear();
    }

  private:
    Answer answer_;
    int asked_ = 0;
    std::vector<std::shared_ptr<QPromise<bool>>> waiting_;
};

} // namespace vantrelle
