/* cp437ref.cpp - code page 437 in UTF-8, by iconv(3). */
#include "cp437ref.h"

#include <iconv.h>

// Converts the whole text in one iconv call into a buffer of four bytes per input byte, then cuts
// off the part iconv left unwritten.
std::string cp437_in_utf8(const std::string &bytes)
{
	iconv_t cd = iconv_open("UTF-8", "CP437");
	if (cd == (iconv_t)-1)
		return "(no CP437 converter)";
	std::string out(bytes.size() * 4, '\0');
	char *in = const_cast<char *>(bytes.data()), *to = &out[0];
	size_t in_left = bytes.size(), out_left = out.size();
	if (iconv(cd, &in, &in_left, &to, &out_left) == (size_t)-1)
		out = "(not converted)";
	else
		out.resize(out.size() - out_left);
	iconv_close(cd);
	return out;
}
