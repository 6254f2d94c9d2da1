/*
 * Passes the flashcard commands to the flashcards service together with the database pool. The two
 * listing commands return JSON text that the service has already built, while creating, editing
 * and reviewing return the card as a record. Generation and deletion return no data, so the front
 * end has to list the cards again to see their effect.
 */
#include "commands/flashcards/commands.hpp"

#include "core/time.hpp"
#include "services/flashcards/flashcards.hpp"

namespace lumora::commands {
namespace {

AppResult<json::RawJson> flashcards_list(const std::string& lecture_id, DbState& state) {
    return flashcards::list_flashcards_json(*state.pool, lecture_id);
}

AppResult<json::RawJson> flashcards_due(const std::optional<std::string>& lecture_id, DbState& state) {
    // The clock is read once here, in epoch milliseconds, so one call has a single moment to
    // measure cards against. An absent lecture_id is passed on as absent and not as an empty id.
    return flashcards::due_flashcards_json(*state.pool, lecture_id, timeutil::now_epoch_ms());
}

AppResult<records::Flashcard> flashcards_create(const std::string& lecture_id, const std::string& question,
                                                const std::string& answer, const std::string& difficulty,
                                                DbState& state) {
    return flashcards::create_flashcard(*state.pool, lecture_id, question, answer, difficulty);
}

// Takes only the two texts: difficulty is given at creation, and a rating enters through
// flashcards_review.
AppResult<records::Flashcard> flashcards_update(const std::string& id, const std::string& question,
                                                const std::string& answer, DbState& state) {
    return flashcards::update_flashcard(*state.pool, id, question, answer);
}

AppResult<void> flashcards_delete(const std::string& id, DbState& state) {
    return flashcards::delete_flashcard(*state.pool, id);
}

// The type admits 0 to 255; which ratings have a meaning is left to the service.
AppResult<records::Flashcard> flashcards_review(const std::string& id, std::uint8_t rating, DbState& state) {
    return flashcards::review_flashcard(*state.pool, id, rating);
}

AppResult<void> flashcards_generate(const std::string& lecture_id, const std::string& transcript, DbState& state) {
    return flashcards::generate_flashcards(*state.pool, lecture_id, transcript);
}

const app::Binding kFlashcardsCommands[] = {
    app::bind<sig::flashcards_list, &flashcards_list>(),
    app::bind<sig::flashcards_due, &flashcards_due>(),
    app::bind<sig::flashcards_create, &flashcards_create>(),
    app::bind<sig::flashcards_update, &flashcards_update>(),
    app::bind<sig::flashcards_delete, &flashcards_delete>(),
    app::bind<sig::flashcards_review, &flashcards_review>(),
    app::bind<sig::flashcards_generate, &flashcards_generate>(),
};

}  // namespace

std::span<const app::Binding> flashcards_commands() { return kFlashcardsCommands; }

}  // namespace lumora::commands
