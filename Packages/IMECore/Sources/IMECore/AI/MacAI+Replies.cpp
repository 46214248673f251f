#include "Foundation/Dispatch.h"
#include "IMECore/AI/DifyWorkflow.h"
#include "IMECore/AI/MacAI.h"

namespace torvik {

using platform::Public;

struct ReplyTask::State {
  bool cancelled = false;
  platform::HttpTask current;  // the upload, then the run
};

void ReplyTask::cancel() const {
  if (!state_ || state_->cancelled) return;
  state_->cancelled = true;
  state_->current.cancel();
}

bool ReplyTask::isCancelled() const { return state_ && state_->cancelled; }

// One streaming reply request; main thread only.
struct MacAI::ReplyRun {
  std::shared_ptr<ReplyTask::State> task = std::make_shared<ReplyTask::State>();
  ReplyHandlers handlers;
  std::string system;
  std::string user;
  double start = 0;
  std::string token;  // what the request being sent carries
  std::unique_ptr<ReplyAnswerReader> answer;  // every piece so far, read as it comes
  size_t reported = 0;
  std::optional<std::string> lastPartial;
  bool ended = false;
};

ReplyTask MacAI::streamReplies(ReplyRequest request, std::optional<std::string> extraSystem,
                               ReplyHandlers handlers) {
  const ReplyContextKind context = contextKind(request);
  auto run = std::make_shared<ReplyRun>();
  run->handlers = std::move(handlers);
  run->answer = replyTexts_->answerReader();
  run->system = replyTexts_->system(request.tone, false, request.round, context);
  if (extraSystem) run->system += *extraSystem;
  run->user = replyTexts_->userMessage(
      request.conversation,
      context == ReplyContextKind::text ? request.screen : std::optional<std::string>(),
      context == ReplyContextKind::image, request.roles, request.lastLine);
  run->start = clock_->monotonic();
  if (serviceBase().empty()) {
    // As chat() does: nothing to send to, so nothing is sent, counted or logged.
    platform::mainQueue().async([this, run] { failReplies(run, AIError::unconfigured()); });
    return ReplyTask(run->task);
  }
  if (context == ReplyContextKind::image) {
    run->task->current = DifyWorkflow::upload(
        http_, serviceBase(), tokenToSend(), *request.image, userID(),
        [this, run](std::expected<std::string, platform::HttpError> fileID) {
          if (!fileID) {
            failReplies(run, AIError::fromTransport(std::move(fileID.error())));
          } else {
            startReplyStream(run, *fileID);
          }
        });
  } else {
    startReplyStream(run, std::nullopt);
  }
  return ReplyTask(run->task);
}

void MacAI::startReplyStream(const std::shared_ptr<ReplyRun>& run,
                             const std::optional<std::string>& fileID) {
  if (run->task->cancelled) return;
  run->token = tokenToSend();
  platform::HttpRequest request =
      DifyWorkflow::request(serviceBase(), run->token, run->system, run->user, true, userID(),
                            fileID ? 60 : 40, fileID);
  platform::HttpStreamHandlers handlers;
  // A failed answer's body is neither read nor logged.
  handlers.onResponse = [](const platform::HttpResponse& head) {
    return head.status == 200 ? platform::StreamReading::lines : platform::StreamReading::stop;
  };
  handlers.onLine = [this, run](std::string_view line) {
    if (run->task->cancelled) return false;
    const DifyWorkflow::StreamEvent event = DifyWorkflow::parse(line);
    switch (event.kind) {
      case AIStreamEvent::Kind::text: {
        if (run->answer->answer().size() + event.text.size() > kMaxAnswerBytes) {
          failReplies(run, answerTooLarge());
          return false;
        }
        run->answer->append(event.text);
        const auto& complete = run->answer->completedReplies();
        if (complete.size() > run->reported) {
          run->reported = complete.size();
          run->lastPartial.reset();
          if (run->handlers.onUpdate) run->handlers.onUpdate(complete);
        } else if (run->handlers.onPartial) {
          auto partial = run->answer->partialReply();
          if (partial && partial != run->lastPartial) {
            run->lastPartial = partial;
            run->handlers.onPartial(*partial);
          }
        }
        return true;
      }
      case AIStreamEvent::Kind::finished:
        if (event.error) {
          environment_.log.error("Dify 工作流失败 {}", Public(redacted(*event.error, run->token)));
          if (run->answer->answer().empty()) {
            failReplies(run, AIError::empty());
            return false;
          }
        }
        finishReplies(run);
        return false;
      case AIStreamEvent::Kind::other:
        break;
    }
    return true;
  };
  handlers.completion = [this, run](platform::HttpResult answer) {
    if (!answer) {
      failReplies(run, AIError::fromTransport(std::move(answer.error())));
    } else if (answer->status != 200) {
      failReplies(run, AIError::http(answer->status));
    } else {
      finishReplies(run);  // the body ended, with or without a finishing event
    }
  };
  run->task->current = http_.streamTask(std::move(request), std::move(handlers));
}

void MacAI::failReplies(const std::shared_ptr<ReplyRun>& run, AIError error) {
  if (run->ended) return;
  run->ended = true;
  auto completion = std::move(run->handlers.completion);
  run->handlers = {};
  if (run->task->cancelled || error.isCancellation()) return;
  noteTransportFailure(error);
  if (error.kind != AIError::Kind::unconfigured) counters_.count("ai.reply.fail", 1);
  if (completion) completion(std::unexpected(std::move(error)));
}

void MacAI::finishReplies(const std::shared_ptr<ReplyRun>& run) {
  if (run->ended) return;
  run->ended = true;
  auto completion = std::move(run->handlers.completion);
  run->handlers = {};
  if (run->task->cancelled) return;
  auto replies = run->answer->completedReplies();
  if (replies.empty()) replies = replyTexts_->parse(run->answer->answer());
  counters_.noteAI("reply", !replies.empty(), clock_->monotonic() - run->start);
  if (completion) completion(std::move(replies));
}

void MacAI::suggestReplies(ReplyRequest request, bool wantEnglish,
                           std::optional<std::string> model, std::optional<std::string> effort,
                           RepliesCompletion completion) {
  static_cast<void>(model);
  const ReplyContextKind context = contextKind(request);
  ChatRequest chatRequest;
  chatRequest.system = replyTexts_->system(request.tone, wantEnglish, request.round, context);
  chatRequest.user = replyTexts_->userMessage(
      request.conversation,
      context == ReplyContextKind::text ? request.screen : std::optional<std::string>(),
      context == ReplyContextKind::image, request.roles, request.lastLine);
  chatRequest.effort = effort ? std::move(effort) : std::optional<std::string>(replyEffort());
  chatRequest.imageJPEG = std::move(request.image);
  chatRequest.kind = "reply";
  chat(std::move(chatRequest),
       [this, completion = std::move(completion)](AIResult result) mutable {
         if (!result) {
           completion(std::unexpected(std::move(result.error())));
           return;
         }
         completion(replyTexts_->parse(*result));
       });
}

}  // namespace torvik
