#include "InputMethodKit/InputController.h"

namespace torvik::imk {

InputController::InputController(InputMethodServer& server, std::shared_ptr<TextClient> client)
    : server_(server), client_(std::move(client)) {}

InputController::~InputController() = default;

}  // namespace torvik::imk
