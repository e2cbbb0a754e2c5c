# pages.awk - the page of each kit operation, NAME.3pumo, cut from the
# reference in pumo(3), so that the two never differ.
#
#   awk -v out=DIR -f pages.awk pumo.3
#
# writes DIR/NAME.3pumo for each operation and prints the names of the
# pages it wrote; it writes nothing and exits 1, naming the line that is
# wrong, when the marks below do not add up.
#
# pumo.3's OPERATIONS section is the one source.  Each group (.SS) of it
# begins with a line for each of its operations, the page's NAME line:
#
#   .\" page getstr \- the line editor: one line typed with editing keys
#
# and then its prototypes between .nf and .fi: a type or a variable
# declared there (a typedef, an extern) goes with the operation declared
# after it.  Every line of text after that belongs to the operations named
# by the last mark before it:
#
#   .\" text getstr
#   .\" text getstr: RETURN VALUE
#   .\" text fappend fpeek: DIAGNOSTICS
#   .\" text getnodedat: RETURN VALUE, DIAGNOSTICS
#
# A mark without a section gives its lines to the DESCRIPTION.  Where a
# mark names more than one section, its lines stand in the first, and a
# further section that has no lines of its own says "See" the first
# (the sentence that tells how a call fails and what it shows, say).  A
# section that no mark gives lines to says "None." for the RETURN VALUE of
# a void operation and "None of its own." for the DIAGNOSTICS; every
# operation has a DESCRIPTION, and one that gives a value a RETURN VALUE.
# A mark stands between lines of text, never inside a table, a display or
# an example, and is a comment: pumo(3) is formatted as if it were not
# there.  The SEE ALSO of a page names pumo(3), with the sections of it
# that the page's text names in bold, and then the operations the text
# names in bold, those it shares a mark with and those whose text names
# it; an operation with none of these names the rest of its group.

function fail(msg, at) {
	printf "%s:%d: %s\n", FILENAME, at ? at : FNR, msg > "/dev/stderr"
	failed = 1
}

# the first argument of a macro line, without its quotes
function first_arg(line) {
	sub(/^\.[A-Za-z]+[ \t]+/, "", line)
	if (line ~ /^"/) {
		line = substr(line, 2)
		sub(/".*/, "", line)
	} else
		sub(/[ \t].*/, "", line)
	return line
}

# the blocks a piece of text has only a part of: a table, a display, an
# indented block or an example that it begins and does not end, or ends
function open_blocks(text,   n, lines, i, depth, what) {
	n = split(text, lines, "\n")
	for (i = 1; i <= n; i++) {
		if (lines[i] ~ /^\.(TS|nf|RS|EX)([ \t]|$)/)
			depth[substr(lines[i], 2, 2)]++
		else if (lines[i] ~ /^\.TE([ \t]|$)/)
			depth["TS"]--
		else if (lines[i] ~ /^\.fi([ \t]|$)/)
			depth["nf"]--
		else if (lines[i] ~ /^\.RE([ \t]|$)/)
			depth["RS"]--
		else if (lines[i] ~ /^\.EE([ \t]|$)/)
			depth["EX"]--
	}
	what = ""
	for (i in depth)
		if (depth[i] != 0)
			what = what " ." i
	return what
}

function end_chunk() {
	if (chunk && open_blocks(chunk_text[chunk]) != "")
		fail("the text from here is no whole" open_blocks(chunk_text[chunk]) " block: a mark stands inside one",
		     chunk_line[chunk])
	chunk = 0
}

function is_section(s) {
	return s == "DESCRIPTION" || s == "RETURN VALUE" || s == "DIAGNOSTICS"
}

# items[1..n] in bold, as "A", "A and B" or "A, B and C", the last followed
# by punct (none when it is empty): a macro line each
function bold_list(items, n, punct,   i, s) {
	s = ""
	for (i = 1; i <= n; i++) {
		if (i < n - 1)
			s = s ".BR \"" items[i] "\" ,\n"
		else if (i == n - 1)
			s = s ".B \"" items[i] "\"\nand\n"
		else if (punct != "")
			s = s ".BR \"" items[i] "\" " punct "\n"
		else
			s = s ".B \"" items[i] "\"\n"
	}
	return s
}

# A section's lines as they stand in a page: no paragraph break at its
# start or end, nor two in a row, and a new paragraph where the text of a
# mark would otherwise run on in the item of a list that the text of the
# mark before it ended with.  "\001" stands where one mark's text ends and
# the next one's begins.
function section_text(text,   n, lines, i, s, in_list, pending) {
	n = split(text, lines, "\n")
	s = ""
	pending = 0
	in_list = 0
	for (i = 1; i <= n; i++) {
		if (lines[i] == "")
			continue
		if (lines[i] == "\001") {
			if (in_list)
				pending = 1
			continue
		}
		if (lines[i] ~ /^\.(PP|LP|P)([ \t]|$)/) {
			pending = 1
			continue
		}
		if (lines[i] ~ /^\.(TP|IP)([ \t]|$)/)
			in_list = 1
		else if (pending && s != "") {
			s = s ".PP\n"
			in_list = 0
		}
		pending = 0
		s = s lines[i] "\n"
	}
	return s
}

BEGIN {
	if (out == "") {
		print "usage: awk -v out=DIR -f pages.awk pumo.3" > "/dev/stderr"
		usage = 1
		exit 2
	}
	sections[1] = "DESCRIPTION"
	sections[2] = "RETURN VALUE"
	sections[3] = "DIAGNOSTICS"
}

/^\.TH[ \t]/ {
	th = $0
	sub(/^\.TH[ \t]+[^ \t]+[ \t]+[^ \t]+/, "", th)   # the date, source and manual, after title and section
}

/^\.S[HS][ \t]/ {
	title = $0
	sub(/^\.S[HS][ \t]+/, "", title)
	gsub(/"/, "", title)
	titles[title] = 1
}

/^\.SH[ \t]/ {
	end_chunk()
	in_ops = ($0 ~ /^\.SH[ \t]+"?OPERATIONS"?[ \t]*$/)
	group = ""
	next
}

!in_ops { next }

/^\.SS[ \t]/ {
	end_chunk()
	groups++
	group = groups
	head = 1
	next
}

/^\.\\" page / {
	if (!head) {
		fail("a page line stands after the text of its group")
		next
	}
	line = $0
	sub(/^\.\\" page[ \t]+/, "", line)
	name = line
	sub(/[ \t].*/, "", name)
	summary = line
	if (!sub(/^[a-z_][a-z0-9_]*[ \t]+\\-[ \t]+/, "", summary) || summary == "") {
		fail("a page line is \".\\\" page NAME \\- what it is\"")
		next
	}
	if (name in op_group) {
		fail(name ": a second page line")
		next
	}
	ops++
	op[ops] = name
	op_group[name] = group
	op_summary[name] = summary
	op_line[name] = FNR
	next
}

/^\.\\" text([ \t]|$)/ {
	end_chunk()
	if (group == "") {
		fail("a text line outside a group")
		next
	}
	head = 0
	line = $0
	sub(/^\.\\" text[ \t]*/, "", line)
	names = line
	secs = "DESCRIPTION"
	if (index(line, ":")) {
		names = substr(line, 1, index(line, ":") - 1)
		secs = substr(line, index(line, ":") + 1)
		gsub(/^[ \t]+|[ \t]+$/, "", secs)
		gsub(/[ \t]*,[ \t]*/, ",", secs)
	}
	chunks++
	chunk = chunks
	chunk_line[chunk] = FNR
	chunk_names[chunk] = names
	chunk_secs[chunk] = secs
	chunk_text[chunk] = ""
	n = split(names, list, " ")
	if (n == 0)
		fail("a text line names no operation")
	n = split(secs, list, ",")
	for (i = 1; i <= n; i++)
		if (!is_section(list[i]))
			fail("\"" list[i] "\" is no section of a page: DESCRIPTION, RETURN VALUE or DIAGNOSTICS")
	next
}

/^\.\\"/ { next }                         # any other comment

head && /^\.nf([ \t]|$)/ { synopsis = 1; next }
head && synopsis && /^\.fi([ \t]|$)/ { synopsis = 0; next }

head && synopsis {
	decl = first_arg($0)
	if (match(decl, /[ *][a-z_][a-z0-9_]*\(/)) {
		name = substr(decl, RSTART + 1, RLENGTH - 2)
		if (name in op_proto)
			fail(name ": a second prototype")
		op_proto[name] = pending_decls $0 "\n"
		op_proto_group[name] = group
		op_proto_line[name] = FNR
		op_void[name] = (decl ~ /^void [a-z_]/)
		pending_decls = ""
	} else
		pending_decls = pending_decls $0 "\n"
	next
}

head {
	if ($0 !~ /^\.(PP|LP|P)([ \t]|$)/ && group != unmarked) {
		fail("text of no operation: a \".\\\" text NAME\" line goes before it")
		unmarked = group
	}
	next
}

group == "" {
	fail("text before the first group of OPERATIONS")
	next
}

{ chunk_text[chunk] = chunk_text[chunk] $0 "\n" }

END {
	if (usage)
		exit 2
	if (failed)
		exit 1
	end_chunk()
	if (ops == 0)
		fail("no page line in OPERATIONS", FNR)
	for (i = 1; i <= ops; i++) {
		name = op[i]
		if (!(name in op_proto))
			fail(name ": no prototype in its group", op_line[name])
		else if (op_proto_group[name] != op_group[name])
			fail(name ": its prototype is in another group", op_line[name])
	}
	for (name in op_proto)
		if (!(name in op_group))
			fail(name ": a prototype without its page line", op_proto_line[name])

	# each chunk's lines to the sections of the operations it names
	for (c = 1; c <= chunks; c++) {
		n = split(chunk_names[c], list, " ")
		m = split(chunk_secs[c], secs_of, ",")
		for (i = 1; i <= n; i++) {
			name = list[i]
			if (!(name in op_group)) {
				fail(name ": no page line names it", chunk_line[c])
				continue
			}
			body[name, secs_of[1]] = body[name, secs_of[1]] "\001\n" chunk_text[c]
			text_of[name] = text_of[name] chunk_text[c]
			for (j = 2; j <= m; j++)
				if (index("," told[name, secs_of[j]] ",", "," secs_of[1] ",") == 0)
					told[name, secs_of[j]] = told[name, secs_of[j]] \
						(told[name, secs_of[j]] == "" ? "" : ",") secs_of[1]
		}
	}
	if (failed)
		exit 1

	# what each operation's text names in bold, in the order it names
	# them: the sections of pumo(3) (ref) and the other operations
	# (named_op); and which operations share a mark (shares)
	for (i = 1; i <= ops; i++) {
		name = op[i]
		nref[name] = 0
		nnamed[name] = 0
		n = split(text_of[name], lines, "\n")
		for (l = 1; l <= n; l++) {
			if (lines[l] !~ /^\.(B|BR|RB|BI|IB)[ \t]/)
				continue
			arg = first_arg(lines[l])
			if ((arg in titles) && !((name, "." arg) in mentions)) {
				mentions[name, "." arg] = 1
				ref[name, ++nref[name]] = arg
			}
			rest = lines[l]
			sub(/^\.[A-Z]+[ \t]+/, "", rest)
			m = split(rest, words, /[ \t"(]+/)
			for (w = 1; w <= m; w++)
				if ((words[w] in op_group) && words[w] != name && !((name, words[w]) in mentions)) {
					mentions[name, words[w]] = 1
					named_op[name, ++nnamed[name]] = words[w]
				}
		}
	}
	for (c = 1; c <= chunks; c++) {
		n = split(chunk_names[c], list, " ")
		for (i = 1; i <= n; i++)
			for (j = 1; j <= n; j++)
				if (i != j)
					shares[list[i], list[j]] = 1
	}

	for (i = 1; i <= ops; i++) {
		name = op[i]
		page = ""
		for (s = 1; s <= 3; s++) {
			sec = sections[s]
			page = page ".SH " sec "\n"
			n = split(told[name, sec], list, ",")
			if ((name, sec) in body)
				page = page section_text(body[name, sec]) (n ? ".PP\nSee also\n" bold_list(list, n, ".") : "")
			else if (n)
				page = page "See\n" bold_list(list, n, ".")
			else if (sec == "DESCRIPTION")
				fail(name ": no text for its DESCRIPTION", op_line[name])
			else if (sec == "RETURN VALUE" && !op_void[name])
				fail(name ": no text for its RETURN VALUE, and it gives a value", op_line[name])
			else if (sec == "RETURN VALUE")
				page = page "None.\n"
			else
				page = page "None of its own.\n"
		}

		# the operations it names, then those that share a mark with it,
		# then those that name it; the rest of its group when there are none
		split("", listed)
		nrel = 0
		for (j = 1; j <= nnamed[name]; j++)
			rel[++nrel] = named_op[name, j]
		alone = 1
		for (k = 1; k <= 3; k++) {
			for (j = 1; j <= ops; j++)
				if (op[j] != name && !((name, op[j]) in mentions) && !(op[j] in listed) &&
				    (k == 1 && ((name, op[j]) in shares) ||
				     k == 2 && ((op[j], name) in mentions) ||
				     k == 3 && alone && op_group[op[j]] == op_group[name])) {
					listed[op[j]] = 1
					rel[++nrel] = op[j]
				}
			if (nrel)
				alone = 0
		}
		nrefs = nref[name]
		for (j = 1; j <= nrefs; j++)
			refs[j] = ref[name, j]
		page = page ".SH SEE ALSO\n.BR pumo (3),\nthe kit's manual"
		if (nrefs)
			page = page ", for\n" bold_list(refs, nrefs, ",") "which this page names"
		page = page (nrel ? ";" : "") "\n"
		for (j = 1; j <= nrel; j++)
			page = page ".BR " rel[j] " (3pumo)" (j < nrel ? "," : "") "\n"

		page_of[name] = page
	}
	if (failed)
		exit 1

	for (i = 1; i <= ops; i++) {
		name = op[i]
		file = out "/" name ".3pumo"
		if (index(page_of[name], "\n.TS"))
			printf "'\\\" t\n" > file
		printf ".\\\" %s.3pumo - cut by pages.awk from pumo.3, where its text is kept\n", name > file
		printf ".TH %s 3pumo%s\n", toupper(name), th > file
		printf ".SH NAME\n%s \\- %s\n", name, op_summary[name] > file
		printf ".SH SYNOPSIS\n.nf\n.B #include <pumo.h>\n.PP\n%s.fi\n", op_proto[name] > file
		printf "%s", page_of[name] > file
		close(file)
		print name ".3pumo"
	}
}
