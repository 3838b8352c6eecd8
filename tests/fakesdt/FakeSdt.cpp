// The three calls of the identity-card reader library, answered from a folder instead of a reader:
//   XCBM_FAKE_CARDS=DIR
//   DIR/*.txt   cards on the reader, one text record each in UTF-8, read in name order; a card that
//               has been read is taken away (renamed to *.txt.read)
//   DIR/codes   optional scripted codes, one line per call kind: "find 128 2", "select 1",
//               "read 144"; each call uses up the first code of its line, then the card decides
//   DIR/calls.log  every call as "<function> <port> <ifOpen>", one a line
// With no card: find 128, select 129, read 65.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define FAKE_SDT_EXPORT extern "C" __attribute__((visibility("default")))

namespace fs = std::filesystem;

namespace {

constexpr int kCardFound = 159;
constexpr int kNoCard = 128;
constexpr int kOk = 144;
constexpr int kSelectFailed = 129;
constexpr int kReadFailed = 65;
constexpr std::size_t kTextMax = 256; // what a reader puts in the 257-byte text buffer

bool folder(fs::path& dir) {
    const char* env = std::getenv("XCBM_FAKE_CARDS");
    if (!env || !*env)
        return false;
    dir = env;
    std::error_code ec;
    return fs::is_directory(dir, ec);
}

void logCall(const fs::path& dir, const char* function, int port, int ifOpen) {
    std::ofstream log(dir / "calls.log", std::ios::app);
    log << function << ' ' << port << ' ' << ifOpen << '\n';
}

// Takes the next scripted code of a call kind out of DIR/codes; false when none is left.
bool scripted(const fs::path& dir, const std::string& kind, int& code) {
    std::ifstream in(dir / "codes");
    if (!in)
        return false;
    std::vector<std::string> lines;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (!found && word == kind) {
            std::string first;
            if (words >> first) {
                try {
                    code = std::stoi(first);
                    found = true;
                    std::string rest;
                    std::getline(words, rest);
                    line = kind + rest;
                } catch (const std::exception&) {
                }
            }
        }
        lines.push_back(line);
    }
    in.close();
    if (found) {
        std::ofstream out(dir / "codes", std::ios::trunc);
        for (const std::string& l : lines)
            out << l << '\n';
    }
    return found;
}

// The card on the reader: the first DIR/*.txt by name.
bool currentCard(const fs::path& dir, fs::path& card) {
    std::vector<fs::path> cards;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".txt")
            cards.push_back(e.path());
    if (cards.empty())
        return false;
    card = *std::min_element(cards.begin(), cards.end());
    return true;
}

// UTF-8 to UCS-2 little-endian; what UCS-2 cannot hold, and broken sequences, become U+FFFD.
std::string ucs2(const std::string& utf8) {
    std::string out;
    const auto put = [&out](unsigned int c) {
        if (c > 0xffff || (c >= 0xd800 && c <= 0xdfff))
            c = 0xfffd;
        out.push_back(static_cast<char>(c & 0xff));
        out.push_back(static_cast<char>(c >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra + 1 > utf8.size()) {
            put(0xfffd);
            ++i;
            continue;
        }
        unsigned int c = extra == 0 ? b : b & (0x3f >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char n = static_cast<unsigned char>(utf8[i + k]);
            if ((n >> 6) != 2) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3f);
        }
        if (!ok) {
            put(0xfffd);
            ++i;
            continue;
        }
        put(c);
        i += extra + 1;
    }
    return out;
}

std::string cardText(const fs::path& card) {
    std::ifstream in(card, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line end an editor leaves after the record is not part of it.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return ucs2(text);
}

int findOrSelect(const char* function, const char* kind, int port, unsigned char* buf, int ifOpen, int withCard,
                 int without) {
    if (buf)
        std::memset(buf, 0, 256);
    fs::path dir;
    if (!folder(dir))
        return without;
    logCall(dir, function, port, ifOpen);
    int code;
    if (scripted(dir, kind, code))
        return code;
    fs::path card;
    return currentCard(dir, card) ? withCard : without;
}

} // namespace

FAKE_SDT_EXPORT int SDT_StartFindIDCard(int port, unsigned char* manageInfo, int ifOpen) {
    return findOrSelect("SDT_StartFindIDCard", "find", port, manageInfo, ifOpen, kCardFound, kNoCard);
}

FAKE_SDT_EXPORT int SDT_SelectIDCard(int port, unsigned char* manageInfo, int ifOpen) {
    return findOrSelect("SDT_SelectIDCard", "select", port, manageInfo, ifOpen, kOk, kSelectFailed);
}

FAKE_SDT_EXPORT int SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                                    unsigned int* photoLength, int ifOpen) {
    if (textLength)
        *textLength = 0;
    if (photoLength)
        *photoLength = 0;
    fs::path dir;
    if (!folder(dir))
        return kReadFailed;
    logCall(dir, "SDT_ReadBaseMsg", port, ifOpen);
    fs::path card;
    const bool hasCard = currentCard(dir, card);
    int code;
    if (!scripted(dir, "read", code))
        code = hasCard ? kOk : kReadFailed;
    if (code != kOk || !hasCard)
        return code;
    const std::string record = cardText(card);
    const std::size_t n = std::min(record.size(), kTextMax);
    if (text)
        std::memcpy(text, record.data(), n);
    if (textLength)
        *textLength = static_cast<unsigned int>(n);
    (void)photo; // no photo record
    std::error_code ec;
    fs::rename(card, fs::path(card).concat(".read"), ec);
    return code;
}
