/* The line editor: a key script in; the returned length, the buffer, the
 * carried word and the exact bytes out, for an ANSI caller and a caller
 * without ANSI.  Keys go through the keyboard service as an xterm sends
 * them, all at once; or with each ESC alone and the rest of its sequence
 * later, as a packet boundary cuts it; or a byte at a time, as a slow line
 * brings them.  Either of the last two makes a sequence reach the editor
 * key by key. */
#include "harness.h"

#include <string.h>

/* keys as an xterm sends them */
#define HOME  "\x1b[H"
#define END   "\x1b[F"
#define LEFT  "\x1b[D"
#define RIGHT "\x1b[C"
#define INS   "\x1b[2~"
#define DEL   "\x1b[3~"

/* what the editor writes */
#define CUL      "\033[D"
#define CUR      "\033[C"
// Saves the cursor, erases to the end of the line and restores the cursor, so what the row expects
// next starts from the same column.
#define KILL     "\033[s\033[K\033[u"
#define NORMAL   "\033[0m"
// 0x1f is background 1, the bright bit and foreground 7. The foreground is already 7, so only bold
// and the blue background are sent.
#define FIELD_ON "\033[1m\033[44m"            /* attribute 0x1f from 7 */
// 0x71 is background 7 with foreground 1 and no bright bit, so both colours change and no bold is
// sent.
#define CLEAR_ON "\033[34m\033[47m"           /* attribute 0x71 from 7 */
/* the insert mark n columns right, drawn from attribute 7 */
#define MARK(n)  "\033[s\033[" #n "C\033[5m\033[1m" "\xb0" NORMAL "\033[u"

// Zero or a negative n gives an empty string.
static std::string times(const std::string &s, int n)
{
	std::string r;
	while (n-- > 0)
		r += s;
	return r;
}

// Steps back, blanks the cell and steps back again, n times: rub(5) wipes five cells and leaves
// the cursor five columns to the left.
static std::string rub(int n) { return times("\b \b", n); }
// n must not be negative here or in bs: the cast would turn it into a huge length.
static std::string spaces(int n) { return std::string((size_t)n, ' '); }
static std::string bs(int n) { return std::string((size_t)n, '\b'); }

enum { A = 1, P = 2, AP = 3 };      /* which callers a row is run for */
enum { CF = KM_CLEARFIRST | KM_PREFILL, WW = KM_WORDWRAP };
/* how the script's bytes come: together, cut after each ESC, one by one */
enum { AT_ONCE, ESC_ALONE, BYTE_BY_BYTE };
static const char *const PACE_NAMES[] = { "at once", "ESC alone", "byte by byte" };

struct EditRow {
	int who;
	const char *what;
	int maxlen, mode;
	std::string script;
	int len;
	std::string str, out;
	std::string before = "", carried = "", wrap = "";
	int pace = AT_ONCE;
};

struct GetstrTest : KitTest {};

static void caller(int who)
{
	ansi_caller();
	// Clears every flag in user_misc, not just one for ANSI, and so has to come after ansi_caller.
	if (who == P)
		user_misc = 0;
}

/* A script is cut after every ESC, or after every byte; the pieces come
 * 100 ms apart, so each ESC has stood alone past the keyboard service's
 * wait. */
static void feed(const std::string &script, int pace)
{
	if (pace == AT_ONCE) {
		keys(script);
		return;
	}
	uint64_t at = 0;
	size_t from = 0;
	for (size_t k = 0; k <= script.size(); k++)
		if (k == script.size() || script[k] == 0x1b || pace == BYTE_BY_BYTE) {
			keys_at(at, script.substr(from, k + 1 - from));
			at += 100;
			from = k + 1;
		}
}

static void run_row(const EditRow &r, int who)
{
	SCOPED_TRACE(std::string(r.what) + (who == A ? " (ANSI)" : " (no ANSI)"));
	session_begin();
	caller(who);
	snprintf(wordwrap, sizeof wordwrap, "%s", r.carried.c_str());
	const std::string canary = "#CANARY#";
	size_t size = (size_t)(r.maxlen > 0 ? r.maxlen : 0) + 1;
	std::string buf = std::string(size, '\0') + canary;
	memcpy(&buf[0], r.before.c_str(), r.before.size() + 1);
	feed(r.script, r.pace);
	EXPECT_EQ(getstr(&buf[0], r.maxlen, r.mode), r.len);
	EXPECT_EQ(std::string(buf.c_str()), r.str);
	EXPECT_EQ(buf.substr(size), canary);
	EXPECT_EQ(std::string(wordwrap), r.wrap);
	EXPECT_EQ(out(), r.out);
}

static void run_rows(const EditRow *rows, size_t n)
{
	for (size_t k = 0; k < n; k++)
		for (int who : { A, P })
			if (rows[k].who & who)
				run_row(rows[k], who);
}

TEST_F(GetstrTest, TypingFiltersAndEnds)
{
	const EditRow rows[] = {
		{ AP, "Enter on an empty line copies it", 10, 0, "\r", 0, "", "\r\r\n", "old" },
		{ AP, "typed line", 12, 0, "hello\r", 5, "hello", "hello\r\r\n" },
		{ AP, "a full line ignores the key", 3, 0, "abcd\r", 3, "abc", "abc\r\r\n" },
		{ AP, "maxlen above 80 is 80", 200, 0, std::string(85, 'a') + "\r", 80,
		  std::string(80, 'a'), std::string(80, 'a') + "\r\r\n" },
		{ AP, "maxlen below 0 is 0", -5, 0, "ab\r", 0, "", "\r\r\n" },
		{ AP, "capitals at word starts", 30, KM_CAPWORDS, "jOHN mc-dONALD x.yZ_w\r", 21,
		  "John Mc-Donald X.Yz_W", "John Mc-Donald X.Yz_W\r\r\n" },
		{ AP, "upper case", 10, KM_UPCASE, "abC1\r", 4, "ABC1", "ABC1\r\r\n" },
		{ AP, "digits only", 10, KM_DIGITS, "12a3\r", 3, "123", "123\r\r\n" },
		{ AP, "letters only", 10, KM_LETTERS, "a1b\r", 2, "ab", "ab\r\r\n" },
		{ AP, "cursor down ends the line", 10, 0, "ab\x1b[Bzz", 2, "ab", "ab\r\r\n" },
		{ AP, "cursor up is ignored", 10, 0, "a\x1b[Ab\r", 2, "ab", "ab\r\r\n" },
		{ AP, "ESC and a letter types the letter", 10, 0, "\x1bx\r", 1, "x", "x\r\r\n" },
		{ AP, "backspace at the end", 10, 0, "abc\b\r", 2, "ab", "abc\b \b\r\r\n" },
		{ AP, "DEL and Delete at the end erase left", 10, 0, "abc\x7f" DEL "\r", 1, "a",
		  "abc" + rub(2) + "\r\r\n" },
		{ AP, "DEL on an empty line", 10, 0, "\x7f" "a\r", 1, "a", "a\r\r\n" },
		{ AP, "no line end", 10, KM_NOEOL, "ab\r", 2, "ab", "ab" },
		{ A, "field", 5, KM_FIELD, "ab\r", 2, "ab",
		  FIELD_ON "     \033[5Dab" NORMAL "\r\r\n" },
		{ P, "field", 5, KM_FIELD, "ab\r", 2, "ab", "ab\r\r\n" },
		{ AP, "abort keeps the buffer", 10, 0, "ab\x03", 0, "old", "ab\r\r\n", "old" },
		{ AP, "abort with codes: no line feed", 10, KM_ATTRCODES, "ab\x03", 0, "old",
		  "ab\r", "old" },
		{ A, "abort in a field: no colour while aborted", 5, KM_FIELD, "ab\x03", 0, "old",
		  FIELD_ON "     \033[5Dab\r\r\n", "old" },
		{ AP, "empty line ends at once", 10, KM_EMPTYEXIT, "a\bz\r", 0, "old", "a\b \b",
		  "old" },
		{ AP, "Backspace first on an empty line", 10, KM_EMPTYEXIT, "\bz\r", 0, "old", "",
		  "old" },
	};
	run_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(GetstrTest, TabsAndInitialText)
{
	const std::string clear = CLEAR_ON "John" NORMAL;
	const EditRow rows[] = {
		{ AP, "tab at 0", 20, 0, "\t\r", 4, "    ", "    \r\r\n" },
		{ AP, "tab at 5", 20, 0, "abcde\t\r", 8, "abcde   ", "abcde   \r\r\n" },
		{ AP, "tab at 8", 20, 0, "abcdefgh\t\r", 12, "abcdefgh    ", "abcdefgh    \r\r\n" },
		{ AP, "tab stops at maxlen", 10, 0, "abcdefgh\t\r", 10, "abcdefgh  ",
		  "abcdefgh  \r\r\n" },
		{ AP, "tab on a full line", 12, 0, "abcdefghijkl\t\r", 12, "abcdefghijkl",
		  "abcdefghijkl\r\r\n" },
		{ A, "prefill", 30, KM_PREFILL, "\r", 4, "John", "John\033[K\r\r\n", "John" },
		{ P, "prefill", 30, KM_PREFILL, "\r", 4, "John", "John\r\r\n", "John" },
		{ AP, "carried word cut to maxlen", 3, 0, "\r", 3, "fox", "fox\r\r\n", "",
		  "foxes" },
		{ A, "clear first: a letter replaces", 30, CF, "x\r", 1, "x",
		  clear + rub(4) + "x\r\r\n", "John" },
		{ P, "clear first: a letter replaces", 30, CF, "x\r", 1, "x",
		  "John" + rub(4) + "x\r\r\n", "John" },
		{ A, "clear first: End keeps", 30, CF, END "\r", 4, "John",
		  clear + "\b\b\b\bJohn\r\r\n", "John" },
		{ A, "clear first: Tab keeps and is used up", 30, CF, "\tx\r", 5, "Johnx",
		  clear + "\b\b\b\bJohnx\r\r\n", "John" },
		{ A, "clear first: space erases and is used up", 30, CF, " \r", 0, "",
		  clear + rub(4) + "\r\r\n", "John" },
	};
	run_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(GetstrTest, CursorAndDeleteKeys)
{
	const EditRow rows[] = {
		{ A, "Home and End", 10, 0, "abc" HOME END "d\r", 4, "abcd",
		  "abc\033[3D\033[3Cd\r\r\n" },
		{ A, "overwrite inside the line", 10, 0, "abc" LEFT "x\r", 3, "abx",
		  "abc" CUL "x\r\r\n" },
		{ A, "backspace inside the line", 10, 0, "abcdef" LEFT LEFT LEFT "\b\r", 5, "abdef",
		  "abcdef" CUL CUL CUL "\bdef \033[4D\r\r\n" },
		{ A, "delete under the cursor", 10, 0, "abcdef" LEFT LEFT LEFT DEL "\r", 5, "abcef",
		  "abcdef" CUL CUL CUL "ef \033[3D\r\r\n" },
		{ P, "no cursor keys without ANSI", 10, 0,
		  "abc" HOME LEFT "\x0e\x1c\x19" INS RIGHT END "\bd\r", 3, "abd",
		  "abc\b \bd\r\r\n" },
		{ A, "kill the line", 10, 0, "abcd" LEFT LEFT "\x18z\r", 1, "z",
		  "abcd" CUL CUL "  " + rub(4) + "z\r\r\n" },
		{ P, "kill the line", 10, 0, "abcd\x18z\r", 1, "z", "abcd" + rub(4) + "z\r\r\n" },
		{ A, "kill to the end", 10, 0, "abcd" LEFT LEFT "\x19\r", 2, "ab",
		  "abcd" CUL CUL KILL "\r\r\n" },
		{ AP, "delete word left at the end", 10, 0, "ab cd  \x17\r", 3, "ab ",
		  "ab cd  " + rub(4) + "\r\r\n" },
		{ A, "delete word left inside", 10, 0, "ab cd ef" LEFT LEFT LEFT "\x17\r", 6,
		  "ab  ef", "ab cd ef" CUL CUL CUL "\b\b ef  \033[5D\r\r\n" },
		{ A, "delete word right", 10, 0, "ab cd ef" HOME "\x04\r", 5, "cd ef",
		  "ab cd ef\033[8D   \033[3Dcd ef   \033[8D\r\r\n" },
		{ A, "word left and word right", 10, 0, "ab cd ef\x1cX" HOME "\x0eY\r", 8,
		  "ab Yd Xf", "ab cd ef\033[2DX\033[7D\033[3CY\r\r\n" },
		{ A, "redraw", 10, 0, "ab\x12\r", 2, "ab", "ab\b\bab" KILL "\r\r\n" },
		{ P, "redraw", 10, 0, "ab\x12\r", 2, "ab",
		  "ab\b\bab" + spaces(77) + bs(77) + "\r\r\n" },
		{ A, "ESC [ C and ESC [ D byte by byte", 10, 0, "ab\x1d\x1b[C\x1b[D\x1b[Dc\r", 2,
		  "cb", "ab" CUL CUR CUL CUL "c\r\r\n", "", "", "", ESC_ALONE },
		{ P, "ESC does nothing without ANSI", 10, 0, "ab\x1d\x1b[C\x1b[D\x1b[Dc\r", 9,
		  "ab[C[D[Dc", "ab[C[D[Dc\r\r\n", "", "", "", ESC_ALONE },
		{ A, "other sequences are dropped whole", 10, 0, "a\x1b[Ab\x1b[1;5Dc\x1b[~d\r", 4,
		  "abcd", "abcd\r\r\n", "", "", "", ESC_ALONE },
		{ A, "an intermediate byte before the final", 10, 0, "a\x1b[2 qb\r", 2, "ab",
		  "ab\r\r\n", "", "", "", ESC_ALONE },
		{ A, "the console's function keys", 10, 0, "a\x1b[[Ab\r", 2, "ab", "ab\r\r\n", "",
		  "", "", ESC_ALONE },
		{ A, "a control key cuts a sequence short and is edited", 10, 0, "abc\x1b[1\bd\r",
		  3, "abd", "abc\b \bd\r\r\n", "", "", "", ESC_ALONE },
	};
	run_rows(rows, sizeof rows / sizeof rows[0]);
}

/* A sequence ends at its final byte (0x40 to 0x7E, ~ among them) after
 * its parameter bytes, whatever the pace.  Whole, the keyboard service
 * decodes it: Delete is the key, the others are keys nobody asked for.
 * Key by key the editor reads it, and knows only the cursor moves.  Either
 * way none of its bytes is typed into the line. */
TEST_F(GetstrTest, SequencesEndAtTheirFinalByteAtAnyPace)
{
	const struct {
		const char *seq;
		std::string whole_line, whole_out, apart_line;
	} seqs[] = {
		{ DEL, "ac", "ab\b \bc", "abc" },
		{ "\x1b[1;5C", "abc", "abc", "abc" },
		{ "\x1b[200~", "abc", "abc", "abc" },
	};
	for (auto &s : seqs)
		for (int pace : { AT_ONCE, ESC_ALONE, BYTE_BY_BYTE }) {
			bool whole = pace == AT_ONCE;
			const std::string &line = whole ? s.whole_line : s.apart_line;
			const std::string &shown = whole ? s.whole_out : line;
			std::string what = "ESC " + std::string(s.seq + 1) + ", ";
			what += PACE_NAMES[pace];
			EditRow r = { A, what.c_str(), 10, 0, std::string("ab") + s.seq + "c\r",
			              (int)line.size(), line, shown + "\r\r\n" };
			r.pace = pace;
			run_row(r, A);
		}
}

TEST_F(GetstrTest, InsertMode)
{
	const EditRow rows[] = {
		{ A, "insert at the start", 10, 0, "abc" HOME INS "x\r", 4, "xabc",
		  "abc\033[3D" MARK(80) "aabc\033[4Dx\bxabc" KILL "\033[3D\r\r\n" },
		{ A, "insert with the cursor moved to the end", 10, 0, "abc" HOME INS END "x\r", 4,
		  "abcx", "abc\033[3D" MARK(80) "\033[3C \033[1Dx\b\b\b\babcx" KILL "\r\r\n" },
		{ A, "Insert again ends insert mode", 10, 0, "abc" LEFT INS INS "x\r", 3, "abx",
		  "abc" CUL MARK(78) "\b\babc" KILL "\033[1Dx\r\r\n" },
		{ A, "a full line drops its last character", 4, 0, "abcd" HOME INS "x\r", 4, "xabc",
		  "abcd\033[4D" MARK(80) "aabc\033[4Dx\bxabc" KILL "\033[3D\r\r\n" },
		{ A, "inserting into the last column ends insert mode", 4, 0, "abcd" LEFT INS "x\r",
		  4, "abcx", "abcd" CUL MARK(77) "d\033[1D  \b\bx\r\r\n" },
		{ A, "no insert mode at the end of the line", 10, 0, "ab" INS "c\r", 3, "abc",
		  "abc\r\r\n" },
	};
	run_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(GetstrTest, WordWrapCodesAndCentring)
{
	const EditRow rows[] = {
		{ AP, "wrap moves the partial word", 20, WW, "the quick brown foxes", 15,
		  "the quick brown", "the quick brown foxe" + rub(5) + "\r\n", "", "", "foxes" },
		{ AP, "a word of more than half the line stays", 20, WW, "ab cdefghijklmnopqrsx",
		  20, "ab cdefghijklmnopqrs", "ab cdefghijklmnopqrs\r\n", "", "", "x" },
		{ AP, "a break at half the line still wraps", 20, WW, "abcdefghij klmnopqrst", 10,
		  "abcdefghij", "abcdefghij klmnopqrs" + rub(10) + "\r\n", "", "", "klmnopqrst" },
		{ AP, "a break just before half does not", 20, WW, "abcdefghi jklmnopqrst", 20,
		  "abcdefghi jklmnopqrs", "abcdefghi jklmnopqrs\r\n", "", "", "t" },
		{ AP, "a space on a full line carries nothing", 20, WW, "the quick brown foxe ", 20,
		  "the quick brown foxe", "the quick brown foxe\r\n" },
		{ AP, "a one-column line keeps its character", 1, WW, "ab", 1, "a", "a\r\n", "", "",
		  "b" },
		{ A, "wrap shows a line with codes again", 10, WW | KM_ATTRCODES, "\001rabc defgh",
		  5, "\001rabc", "\001rabc defg" + rub(5) + bs(5) + "\033[31mabc" KILL "\r\n", "",
		  "", "defgh" },
		{ A, "a typed code is carried out at Enter", 20, KM_ATTRCODES, "\001rab\r", 4,
		  "\001rab", "\001rab\b\b\b\b\033[31mab" KILL "\r\r\n" },
		{ P, "a typed code is carried out at Enter", 20, KM_ATTRCODES, "\001rab\r", 4,
		  "\001rab", "\001rab\b\b\b\bab" + spaces(75) + bs(75) + "\r\r\n" },
		{ A, "a code a line may not carry is dropped", 10, KM_ATTRCODES, "\001,ab\r", 4,
		  "ab", "\001,ab\b\b\b\bab  " KILL "\r\r\n" },
		{ AP, "no code from maxlen - 2 on", 4, KM_ATTRCODES, "ab\001x\r", 3, "abx",
		  "abx\r\r\n" },
		{ AP, "Ctrl-A and Ctrl-G need the mode", 10, 0, "a\001r\x07\r", 2, "ar",
		  "ar\r\r\n" },
		{ AP, "bell", 10, KM_ATTRCODES, "a\x07" "b\r", 3, "a\ab", "a\ab\r\r\n" },
		{ AP, "Ctrl-V centres", 10, 0, "abc\x16", 6, "   abc", "abc\b\b\b   abc\r\n" },
		{ A, "Ctrl-V in a field", 10, KM_FIELD, "abc\x16", 6, "   abc",
		  FIELD_ON + spaces(10) + "\033[10Dabc\b\b\b   abc" NORMAL "\r\n" },
		{ A, "Ctrl-V with codes keeps within the buffer", 10, KM_ATTRCODES,
		  "\001r\001habcd\x16", 10, "  \001r\001habcd",
		  "\001r\001habcd" + bs(8) + "  \033[31m\033[1mabcd" KILL "\033[2D\r\n" },
	};
	run_rows(rows, sizeof rows / sizeof rows[0]);
}

/* capwords is the editor's KM_CAPWORDS for a text that was not typed: the
 * same text typed comes out the same */
TEST_F(GetstrTest, CapwordsIsWhatTypingWithCapwordsGives)
{
	const struct { const char *text, *capitalised; } rows[] = {
		{ "jOHN mc-dONALD x.yZ_w", "John Mc-Donald X.Yz_W" },
		{ "ALL  CAPS--AND__dots..x", "All  Caps--And__Dots..X" },
		{ "o'BRIEN 1st pLACE", "O'brien 1st Place" },
		{ "\x82T\x82 \x8eTAT", "\x82t\x82 \x8etat" },   /* only A to Z change case */
		{ "", "" },
	};
	for (auto &r : rows) {
		session_begin();
		char typed[81] = "", given[81];
		keys(std::string(r.text) + "\r");
		getstr(typed, 80, KM_CAPWORDS);
		snprintf(given, sizeof given, "%s", r.text);
		capwords(given);
		EXPECT_STREQ(given, r.capitalised) << r.text;
		EXPECT_STREQ(typed, given) << r.text;
	}
}

TEST_F(GetstrTest, WrappedWordStartsTheNextLine)
{
	// One script feeds both calls. The first reads up to the s of "foxes" and leaves " jumped\r"
	// for the second.
	keys("the quick brown foxes jumped\r");
	char a[21] = "", b[21] = "";
	EXPECT_EQ(getstr(a, 20, WW), 15);
	// The second call takes "foxes" from wordwrap and shows it as if typed; with " jumped" that
	// makes 12.
	EXPECT_EQ(getstr(b, 20, WW), 12);
	EXPECT_STREQ(a, "the quick brown");
	EXPECT_STREQ(b, "foxes jumped");
	EXPECT_STREQ(wordwrap, "");
	EXPECT_EQ(out(), "the quick brown foxe" + rub(5) + "\r\nfoxes jumped\r\r\n");
}

/* Cursor up (0x1e) is ignored by the editor; handed back through the key
 * ring it would come out as the node-message hot key. */
TEST_F(GetstrTest, CursorUpIsNeverHandedBackAsAHotKey)
{
	static int runs;
	runs = 0;
	kit_hot_ctrl_p = [] { runs++; };
	ansi_caller();
	char buf[11] = "John";
	keys("\x1b" "\x1b[A" "x\r");             /* ESC, then cursor up */
	EXPECT_EQ(getstr(buf, 10, 0), 1);
	keys("\x1b[A" "\r");                      /* the key that keeps the text */
	EXPECT_EQ(getstr(buf, 10, CF), 1);
	EXPECT_STREQ(buf, "x");
	EXPECT_EQ(runs, 0);
	kit_hot_ctrl_p = nodemsg;
}

/* whatever the idle bits say: the line editor never spins */
TEST_F(GetstrTest, WaitingForAKeySleepsUntilTheKey)
{
	for (int mode : { 0, (int)KM_NOIDLE, (int)KM_IDLEALWAYS, KM_NOIDLE | KM_IDLEALWAYS }) {
		session_begin();
		keys_at(1000, "k\r");
		char buf[11] = "";
		EXPECT_EQ(getstr(buf, 10, mode), 1) << mode;
		EXPECT_EQ(plat_fake_ms(), 1000u) << mode;
		EXPECT_LE(plat_fake_sleeps(), 1u) << mode;   /* the line editor's polls do not count time */
	}
}
