/* Many nodes at once, with real processes on the real clock: sixteen nodes
 * append short messages or node messages for one node while that node keeps
 * polling its record and showing what comes in, and sixteen nodes change one
 * node record together through the locked read and the write.  Nothing may
 * be lost, shown twice or mixed with another text, the mark must follow the
 * file, and the records of other nodes must stay as they were.
 *
 * Each run takes a few seconds at most; the figures go to standard output. */
#include "harness.h"
#include "hosttree.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <functional>
#include <map>
#include <vector>

enum { WRITERS = 16, EACH = 200, UPDATES = 1000, TARGET_USER = 7, TARGET_NODE = 2 };

/* What a writer child tells the test when it is done. */
struct WriterReport {
	int k;
	int sent, failed, collisions, lost;
};

static uint64_t wall_ms(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

static int count_of(const std::string &hay, const std::string &needle)
{
	int n = 0;
	for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
		n++;
	return n;
}

struct SoakTest : KitTest {
	HostTree h;
	std::vector<pid_t> kids;
	int reports[2] = { -1, -1 };

	void SetUp() override
	{
		KitTest::SetUp();
		std::vector<node_t> nodes = { in_use(1), in_use(TARGET_USER, ACTION_READING_MAIL),
		                              in_use(3), in_use(4) };
		for (size_t i = 0; i < nodes.size(); i++) {
			nodes[i].errors = (uint8_t)(i + 1);
			nodes[i].connection = (uint16_t)(2400 * (i + 1));
			nodes[i].aux = (uint16_t)(0x100 + i);
			nodes[i].extaux = 0xa5000000u + (uint32_t)i;
		}
		h = make_host(nodes, { "Sysop Sam", "Alice Adams" });
		int denied;
		nodefile = (int16_t)plat_open(h.node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
		ASSERT_GE(nodefile, 0);
		sys_nodes = (uint8_t)nodes.size();
		name_len = 25;
		snprintf(data_dir, sizeof data_dir, "%s", h.data_dir.c_str());
		ASSERT_EQ(pipe(reports), 0);
	}
	void TearDown() override
	{
		for (pid_t k : kids) {
			kill(k, SIGKILL);
			waitpid(k, nullptr, 0);
		}
		close(reports[0]);
		close(reports[1]);
		plat_close(nodefile);
		rm_rf(h.root);
	}

	/* Starts WRITERS children; child k runs body(k, report) and ends. */
	void spawn(const std::function<void(int k, WriterReport &r)> &body)
	{
		for (int k = 0; k < WRITERS; k++) {
			pid_t pid = fork();
			if (pid < 0) {
				ADD_FAILURE() << "fork: " << strerror(errno);
				return;
			}
			if (pid == 0) {
				close(reports[0]);
				own_node_file();
				plat_real_clock();           /* nopen's retries really wait */
				take_out();
				WriterReport r = {};
				r.k = k;
				body(k, r);
				std::string o = out();
				r.collisions = count_of(o, "NOPEN COLLISION");
				ssize_t w = write(reports[1], &r, sizeof r);   /* one small write: atomic */
				_exit(w == (ssize_t)sizeof r ? 0 : 1);
			}
			kids.push_back(pid);
		}
		close(reports[1]);
		reports[1] = -1;
	}

	/* Record locks belong to one open of the file, and the open a child
	 * inherits is the parent's: every node opens the node file itself. */
	void own_node_file(void) const
	{
		plat_close(nodefile);
		int denied;
		nodefile = (int16_t)plat_open(h.node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
		if (nodefile < 0)
			_exit(90);
	}

	/* Reaps the children that have ended; true while any still runs. */
	bool writers_running(void)
	{
		for (size_t i = 0; i < kids.size();) {
			int st;
			pid_t r = waitpid(kids[i], &st, WNOHANG);
			if (r == kids[i]) {
				EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "writer status " << st;
				kids.erase(kids.begin() + (long)i);
			} else {
				i++;
			}
		}
		return !kids.empty();
	}

	std::vector<WriterReport> collect(void)
	{
		std::vector<WriterReport> all;
		WriterReport r;
		while (read(reports[0], &r, sizeof r) == (ssize_t)sizeof r)
			all.push_back(r);
		return all;
	}

	/* This node polls its record as the door's output does (Ctrl-A S)
	 * until every writer has ended, then once more; gives what it showed. */
	std::string poll_until_done(int *polls)
	{
		node_num = TARGET_NODE;
		user_number = TARGET_USER;
		plat_real_clock();
		take_out();
		uint64_t give_up = wall_ms() + 120000;
		unsigned seed = 1;
		*polls = 0;
		while (writers_running() && wall_ms() < give_up) {
			nodesync();
			++*polls;
			seed = seed * 1103515245u + 12345u;
			usleep(50 + (seed >> 16) % 400);     /* uneven, as a caller's output is */
		}
		EXPECT_LT(wall_ms(), give_up) << "the writers did not finish";
		nodesync();
		++*polls;
		return take_out();
	}

	uint16_t misc(int n) { return read_node(h.node_file, n).misc; }
};

/* A text that tells its sender and number and whose length varies, so
 * that a mixed or cut text cannot pass for a whole one. */
static std::string message(int k, int i)
{
	char head[32];
	snprintf(head, sizeof head, "<%02d:%03d:", k, i);
	return head + std::string((size_t)(8 + (k * 7 + i) % 23), (char)('a' + k)) + ">";
}

struct Tally {
	std::map<std::pair<int, int>, int> seen;
	std::vector<std::string> bad;     /* mixed, cut or out of order */
	std::string stray;                /* bytes outside any text */
	int last[WRITERS];
	Tally() { for (int &l : last) l = -1; }

	/* Counts the texts in what was shown or left; line ends are all that
	 * may stand between them. */
	void add(const std::string &s)
	{
		size_t at = 0;
		while (at < s.size()) {
			if (s[at] != '<') {
				if (s[at] != '\r' && s[at] != '\n')
					stray += s[at];
				at++;
				continue;
			}
			size_t end = s.find('>', at);
			if (end == std::string::npos) {
				bad.push_back(s.substr(at));
				return;
			}
			std::string tok = s.substr(at, end - at + 1);
			at = end + 1;
			int k, i;
			if (sscanf(tok.c_str(), "<%2d:%3d:", &k, &i) != 2 || k < 0 || k >= WRITERS
			    || i < 0 || i >= EACH || tok != message(k, i)) {
				bad.push_back(tok);
				continue;
			}
			if (i <= last[k])
				bad.push_back("out of order: " + tok);
			last[k] = i;
			seen[{ k, i }]++;
		}
	}
	int missing(void) const
	{
		int n = 0;
		for (int k = 0; k < WRITERS; k++)
			for (int i = 0; i < EACH; i++)
				n += !seen.count({ k, i });
		return n;
	}
	int doubled(void) const
	{
		int n = 0;
		for (auto &e : seen)
			n += e.second > 1;
		return n;
	}
};

static void check_messages(const std::string &shown, const std::string &left, const char *what)
{
	Tally t;
	t.add(shown);
	Tally in_shown = t;
	t.add(left);
	EXPECT_EQ(t.missing(), 0) << what << ": lost";
	EXPECT_EQ(t.doubled(), 0) << what << ": shown twice";
	EXPECT_TRUE(t.bad.empty()) << what << ": " << t.bad.size() << " mixed or cut, first " << t.bad[0];
	EXPECT_EQ(t.stray, "") << what;
	printf("soak %s: %d sent, %zu shown, %zu left in the file\n", what, WRITERS * EACH,
	       in_shown.seen.size(), t.seen.size() - in_shown.seen.size());
}

static void check_reports(const std::vector<WriterReport> &reports, const char *what)
{
	EXPECT_EQ(reports.size(), (size_t)WRITERS) << what;
	int sent = 0, failed = 0, collisions = 0;
	for (auto &r : reports) {
		sent += r.sent;
		failed += r.failed;
		collisions += r.collisions;
	}
	EXPECT_EQ(sent, WRITERS * EACH) << what;
	EXPECT_EQ(failed, 0) << what;
	printf("soak %s: %d appends by %zu nodes, %d failed, %d collision reports\n", what, sent,
	       reports.size(), failed, collisions);
}

/* The two kinds of message sent to the node: what sends one, the file it
 * waits in, the mark that tells so, and what the sender says when a send
 * failed (a collision line alone is a report, not a failure). */
struct MessageKind {
	const char *name, *what;
	void (*send)(const std::string &text);
	const char *file;
	uint16_t mark;
};

static void send_short(const std::string &text)
{
	putsmsg(TARGET_USER, (text + "\r\n").c_str());
}

static void send_node(const std::string &text)
{
	putnmsg(TARGET_NODE, text.c_str());
}

static const MessageKind MESSAGE_KINDS[] = {
	{ "ShortMessagesWhileTheUserPolls", "short messages", send_short, "0007.msg", MISC_SHORT_MSG },
	{ "NodeMessagesWhileTheNodePolls", "node messages", send_node, "n002.msg", MISC_NODE_MSG },
};

static bool send_failed(const std::string &said)
{
	for (const char *word : { "Couldn't", "Error", "DENIED" })
		if (said.find(word) != std::string::npos)
			return true;
	return false;
}

struct SoakMessageTest : SoakTest, ::testing::WithParamInterface<MessageKind> {};

TEST_P(SoakMessageTest, SixteenNodesSend)
{
	const MessageKind &kind = GetParam();
	uint64_t t0 = wall_ms();
	spawn([&kind](int k, WriterReport &r) {
		for (int i = 0; i < EACH; i++) {
			size_t before = out().size();
			kind.send(message(k, i));
			if (send_failed(out().substr(before)))
				r.failed++;
			else
				r.sent++;
		}
	});
	int polls;
	std::string shown = poll_until_done(&polls);
	check_reports(collect(), kind.what);
	std::string left = read_file(h.msgs_dir + kind.file);
	check_messages(shown, left, kind.what);
	/* after the final poll the mark is set exactly when text waits */
	EXPECT_EQ((misc(TARGET_NODE) & kind.mark) != 0, !left.empty());
	EXPECT_EQ(misc(TARGET_NODE) & ~kind.mark, 0);
	for (int n : { 1, 3, 4 })
		EXPECT_EQ(misc(n), 0) << n;
	printf("soak %s: %d polls, %llu ms\n", kind.what, polls, (unsigned long long)(wall_ms() - t0));
}

INSTANTIATE_TEST_SUITE_P(Soak, SoakMessageTest, ::testing::ValuesIn(MESSAGE_KINDS),
                         [](const ::testing::TestParamInfo<MessageKind> &p) { return p.param.name; });

/* Child k owns bit k of node 2's misc.  Update j sets it when j + k is
 * even and clears it otherwise, so the even bits end clear and the odd ones
 * set.  Since nobody else touches the bit, every locked read must find it
 * as this child last wrote it; anything else is an update lost. */
static void flip_own_bit(int k, WriterReport &r)
{
	const uint16_t bit = (uint16_t)(1u << k);
	bool mine = false;
	for (int j = 0; j < UPDATES; j++) {
		node_t n;
		if (getnodedat(TARGET_NODE, &n, 1) < 0) {
			r.failed++;
			continue;
		}
		if (((n.misc & bit) != 0) != mine)
			r.lost++;
		mine = (j + k) % 2 == 0;
		n.misc = (uint16_t)(mine ? n.misc | bit : n.misc & ~bit);
		putnodedat(TARGET_NODE, n);
		r.sent++;
	}
}

TEST_F(SoakTest, SixteenNodesChangeOneRecordTogether)
{
	uint64_t t0 = wall_ms();
	std::string before = read_file(h.node_file);
	spawn(flip_own_bit);
	while (writers_running())
		usleep(1000);
	std::vector<WriterReport> reports = collect();
	ASSERT_EQ(reports.size(), (size_t)WRITERS);
	int made = 0, failed = 0, lost = 0, collisions = 0;
	for (auto &r : reports) {
		made += r.sent;
		failed += r.failed;
		lost += r.lost;
		collisions += r.collisions;
	}
	EXPECT_EQ(made, WRITERS * UPDATES);
	EXPECT_EQ(failed, 0);
	EXPECT_EQ(lost, 0);
	EXPECT_EQ(collisions, 0);
	std::string after = read_file(h.node_file);
	ASSERT_EQ(after.size(), before.size());
	EXPECT_EQ(after.substr(0, 15), before.substr(0, 15));        /* node 1 */
	EXPECT_EQ(after.substr(30), before.substr(30));              /* nodes 3 and 4 */
	node_t was = node_from(before.substr(15, 15)), now = node_from(after.substr(15, 15));
	EXPECT_EQ(uint16_t(now.misc), 0xaaaa);
	now.misc = was.misc;
	EXPECT_EQ(node_bytes(now), node_bytes(was));                 /* nothing else changed */
	printf("soak node record: %d updates made by %d nodes, %d failed, %d lost, %llu ms\n", made,
	       WRITERS, failed, lost, (unsigned long long)(wall_ms() - t0));
}
