// Month and weekday names in seven languages.
#include "calendar/calendar.hpp"

namespace calendar {
namespace {

// Looks up a month or weekday name by language and number and copies it into the caller's buffer.
// Both lookups share one language index, so the two tables must list the languages in the same
// order. Numbers out of range fall back to the first row, so no call reads outside a table.
constexpr int kLanguages = 7;
// The longest name, "Segunda-feira", takes 13 letters plus its zero; a literal of more than 14
// letters would not compile.
constexpr int kRow = 15;  // one name and at least one terminating zero

// Bytes outside ASCII are code page 437 letters, written as octal escapes
// (which end after three digits): \202 e acute, \207 c cedilla, \240 a acute.
constexpr char kMonths[kLanguages][13][kRow] = {
    {"Iat Yut", "Yee Yut", "Sam Yut", "Sei Yut", "Ng Yut", "Loc Yut", "Chet Yut", "Pat Yut", "Kau Yut",
     "Sap Yut", "Sap Iat Yut", "Sap Yee Yut", ""},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December", ""},
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre",
     "Noviembre", "Diciembre", ""},
    {"Janeiro", "Fevereiro", "Mar\207o", "Abril", "Maio", "Junho", "Julho", "Agosto", "Setembro", "Outubro",
     "Novembro", "Dezembro", ""},
    {"Janvier", "F\202vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Aout", "Septembre", "Octobre",
     "Novembre", "D\202cembre", ""},
    {"Januar", "Februar", "Marz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
     "November", "Dezember", ""},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre", "Ottobre",
     "Novembre", "Dicembre", ""},
};

// Each row starts on Monday, so index 0 is Monday and 6 is Sunday.
constexpr char kWeekdays[kLanguages][7][kRow] = {
    {"Sen Kei Iut", "Sen Kei Yee", "Sen Kei Sam", "Sen Kei Sei", "Sen Kei Ng", "Sen Kei Lok", "Sen Kei Iat"},
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
    {"Lunes", "Martes", "Mi\202rcoles", "Jueves", "Viernes", "S\240bado", "Domingo"},
    {"Segunda-feira", "Ter\207a-feira", "Quarta-feira", "Quinta-feira", "Sexta-feira", "S\240bado", "Domingo"},
    {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"},
    {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
    {"Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato", "Domenica"},
};

// Stops at the first zero and leaves the rest of `out` untouched; kRow bytes hold any name.
char* copyname(const char (&row)[kRow], char* out) noexcept {
    int n = 0;
    for (; row[n] != '\0'; ++n) out[n] = row[n];
    out[n] = '\0';
    return out;
}

// Both 7 and -1 give 0, the "Iat Yut" row, not the English one.
constexpr int language(std::int32_t lang) noexcept { return lang >= 0 && lang < kLanguages ? lang : 0; }

}  // namespace

// Months count from 1, so 12 reads index 11. 13 has its own row, while 0 and 14 give the first
// month.
char* mname(std::int32_t lang, std::int32_t month, char* out) noexcept {
    return copyname(kMonths[language(lang)][month >= 1 && month <= 13 ? month - 1 : 0], out);
}

// Weekdays count from 0, unlike months: 7 gives Monday, not Sunday.
char* wdname(std::int32_t lang, std::int32_t weekday, char* out) noexcept {
    return copyname(kWeekdays[language(lang)][weekday >= 0 && weekday <= 6 ? weekday : 0], out);
}

}  // namespace calendar
