// A dBase III table (.dbf), read as it comes from a stream: the header, its
// field descriptors, then the records, one at a time, never the whole file.
//
// The header is 32 bytes: the version, the date of the last update, the
// number of records (4 bytes, little-endian), the header's length and a
// record's (2 bytes each). Then one 32-byte descriptor a field (its name in
// 11 bytes, ended by a NUL; its type, C, N, F, D or L; its length), ended by
// 0x0D. Each record begins with its deletion flag, ' ' or '*' for a deleted
// one, then its fields at their widths, in the descriptors' order.
//
// Nothing of the header is trusted: the table is refused (false) when its
// record count passes `maxrecords`, when the header and the records would
// pass `maxbytes`, when a record's length is not its flag and fields, when
// a descriptor passes the header's length, or when the stream ends before
// the records that the header counts. No allocation depends on a count:
// the reader holds one record at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forecast {

struct DbaseField {
    std::string name;  // as the header gives it, up to its NUL, in capitals, without trailing blanks
    char type = 'C';
    std::size_t offset = 0, length = 0;  // within a record, after its flag
};

// One record as the reader hands it, alive only during the call.
class DbaseRecord {
public:
    DbaseRecord(const std::vector<DbaseField>& fields, std::string_view bytes) : fields_(fields), bytes_(bytes) {}
    // The field's value without the blanks around it, or nothing when the
    // table has no field of that name.
    [[nodiscard]] std::optional<std::string_view> value(std::string_view name) const;
    // The field's type, or '\0' when there is no such field.
    [[nodiscard]] char type(std::string_view name) const;

private:
    [[nodiscard]] const DbaseField* field(std::string_view name) const;
    const std::vector<DbaseField>& fields_;
    std::string_view bytes_;
};

// Reads the table from `in`, handing each record that is not deleted to
// `each`: whether the table was read whole within the bounds.
bool readdbase(std::istream& in, std::size_t maxrecords, std::size_t maxbytes, const std::function<void(const DbaseRecord&)>& each);

}  // namespace forecast
