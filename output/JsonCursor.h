#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A pull parser over JSON text held in memory (a mapped file or a byte array). The caller walks
// the document in the shape it expects and reads each value as the type it wants; a value of
// another type is skipped (still checked for syntax) and leaves the caller's default in place.
// Nothing is built for values the caller skips, so a document costs no more memory than the
// records the caller fills. Syntax errors are sticky: the first one is kept with its byte offset,
// every later call does nothing, and the caller checks failed() at the end. Nesting is limited so
// that hostile input cannot exhaust the stack.
class JsonCursor {
public:
    enum class Kind { Object, Array, String, Number, Bool, Null, Invalid };

    // One scalar value as read: a number (value, and whether it is a whole number that fits in
    // 64 bits, then also as `integer`), null, or something else (already skipped).
    struct Scalar {
        enum Type { Number, Null, Other } type = Other;
        double value = 0.0;
        bool whole = false;
        std::int64_t integer = 0;
    };

    JsonCursor(const char* data, std::size_t size);

    // The kind of the next value (whitespace skipped); Invalid at the end or on a failed cursor.
    Kind peek();

    // Enters an object or an array. When the next value is of another kind it is skipped and the
    // call returns false, so the caller keeps its default.
    bool enterObject();
    bool enterArray();
    // Next member of the innermost object: true with its name (valid until the next call) and the
    // colon consumed; false after the closing brace or on an error.
    bool nextMember(std::string_view& name);
    // True when the innermost array holds another element; false after the closing bracket.
    bool nextElement();
    // Elements left in the array just entered, counted without parsing them; an upper bound used
    // to reserve storage, never more than the bytes that remain.
    std::size_t elementEstimate() const;

    // Stops the walk with the caller's own reason (a refused allocation); sticky like a syntax
    // error, and errorText() then returns `message`.
    bool abandon(const QString& message);

    // `hook` is called with the bytes read so far each time about `every` more have been read
    // (checked between array elements, where the long stretches of a document are); when it
    // returns false the walk stops as abandoned with `stopMessage`.
    void setProgressHook(std::function<bool(std::size_t done)> hook, std::size_t every, const QString& stopMessage);

    // `scanned` is told of stretches [from, to) of the text that elementEstimate() read far ahead of
    // the reader, which need not stay in memory until the reader gets there.
    void setScanRelease(std::function<void(std::size_t from, std::size_t to)> scanned) { m_scanned = std::move(scanned); }

    // Bytes of the text read so far (progress through the document).
    std::size_t offset() const { return std::size_t(m_p - m_begin); }
    std::size_t size() const { return std::size_t(m_end - m_begin); }

    // With `single`, a number is also read as a float straight from its text (no rounding through
    // double), so the shortest text of a float gives back exactly that float.
    Scalar readScalar(float* single = nullptr);
    // Whole number within the signed 32-bit range, else `out` stays.
    void readInt(std::int32_t& out);
    // Any number; null (the file's form of a value that was not finite) reads as NaN.
    void readNumber(double& out);
    void readBool(bool& out);
    void readString(QString& out);
    void skip();

    // Expects nothing but whitespace to remain.
    void expectEnd();

    bool failed() const { return m_failed; }
    QString errorText() const { return m_error; }

private:
    void skipWhitespace();
    bool fail(const char* what);
    bool parseString(QString* out, std::string* utf8 = nullptr);
    bool parseNumber(Scalar& s, float* single = nullptr);
    bool parseLiteral(const char* word, std::size_t n);
    bool enter();
    bool reportProgress();

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    bool m_failed = false;
    QString m_error;
    std::string m_name;
    std::string m_scratch;
    // One entry per open container: true until its first element or member has been read.
    std::vector<bool> m_first;
    std::function<bool(std::size_t)> m_progress;
    std::size_t m_progressEvery = 0;
    std::size_t m_nextReport = SIZE_MAX;  // offset of the next report
    QString m_stopMessage;
    std::function<void(std::size_t, std::size_t)> m_scanned;
};
