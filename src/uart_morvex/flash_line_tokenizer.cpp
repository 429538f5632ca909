/*
 * Splits one configuration line into shell-like words and then into key=value options.
 * LineSplitter walks the line once. It ends words at spaces, stops at an unquoted #, and handles
 * single quotes, double quotes and backslash escapes. An unclosed quote or a trailing backslash
 * throws std::invalid_argument. flash_line_options trims each word and keeps only those holding an
 * =, with one entry per key.
 */
#include "uart_morvex/flash_line_tokenizer.hpp"

#include "platform/text_pieces.hpp"

#include <stdexcept>

namespace {

class LineSplitter {
  public:
    explicit LineSplitter(std::string_view line) : line_(line) {}

    std::vector<std::string> run() {
        while (pos_ < line_.size()) {
            const char c = line_[pos_++];
            // Only the space character separates words; a tab stays inside a word.
            if (c == ' ') {
                finish_token();
            } else if (c == '#') {
                break;
            } else if (c == '\'') {
                single_quoted();
            } else if (c == '"') {
                double_quoted();
            } else if (c == '\\') {
                if (pos_ >= line_.size()) throw std::invalid_argument("No escaped character");
                append(line_[pos_++]);
            } else {
                append(c);
            }
        }
        finish_token();
        return std::move(tokens_);
    }

  private:
    void append(char c) {
        token_.push_back(c);
        in_token_ = true;
    }

    // Setting in_token_ lets '' yield an empty word; everything up to the next single quote is
    // taken literally, backslashes included.
    void single_quoted() {
        in_token_ = true;
        const auto end = line_.find('\'', pos_);
        if (end == std::string_view::npos) throw std::invalid_argument("No closing quotation");
        token_.append(line_.substr(pos_, end - pos_));
        pos_ = end + 1;
    }

    // Inside double quotes a backslash escapes only a double quote or a backslash.
    void double_quoted() {
        in_token_ = true;
        while (true) {
            if (pos_ >= line_.size()) throw std::invalid_argument("No closing quotation");
            const char c = line_[pos_++];
            if (c == '"') return;
            // Any other backslash stays as written, so a quoted backslash-n keeps both characters.
            if (c == '\\' && pos_ < line_.size() && (line_[pos_] == '"' || line_[pos_] == '\\')) {
                token_.push_back(line_[pos_++]);
                continue;
            }
            token_.push_back(c);
        }
    }

    // Whether a word ends here depends on in_token_, not on token_ being non-empty, so a quoted
    // empty string still becomes a word while repeated spaces add none.
    void finish_token() {
        if (in_token_) tokens_.push_back(std::move(token_));
        token_.clear();
        in_token_ = false;
    }

    std::string_view line_;
    std::size_t pos_ = 0;
    std::string token_;
    bool in_token_ = false;
    std::vector<std::string> tokens_;
};

}  // namespace

std::vector<std::string> split_flash_line(std::string_view line) {
    return LineSplitter(line).run();
}

std::vector<std::pair<std::string, std::string>> flash_line_options(std::string_view line) {
    std::vector<std::pair<std::string, std::string>> options;
    for (const std::string& raw : split_flash_line(line)) {
        const std::string token = trimmed(raw);
        // The key is everything before the first =, so --file=a=b gives key --file and value a=b.
        const auto equals = token.find('=');
        // Empty words and words without = are dropped.
        if (token.empty() || equals == std::string::npos) continue;
        std::string key(token.substr(0, equals));
        std::string value(token.substr(equals + 1));
        bool replaced = false;
        // A repeated key overwrites the value in its first position, so the last value given wins
        // while the order of first appearance is kept.
        for (auto& [k, v] : options) {
            if (k == key) {
                v = value;
                replaced = true;
            }
        }
        if (!replaced) options.emplace_back(std::move(key), std::move(value));
    }
    return options;
}
