// The local server's quiz translation callable.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>
#include <string>

namespace CloudBackend {

// "translateQuiz" {quizJson: map, targetLanguages: [code]} -> {success: true, localizedQuiz: map}:
// the Ollama-compatible `modelServer` writes every text of the quiz as a map from language to text,
// keeping its structure; unavailable without one. An administrator ("admin", "badmin" or "super")
// of the caller's tenant; in "default" only "super". The client checks the reply against the quiz
// it sent, so the model's answer is relayed as it is.
void registerQuizTranslationFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer);

} // namespace CloudBackend
