// The built client against the stand-in agent: bytes on the wire, standard
// output, standard error, exit status and the recovery log.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_fixture.h"

namespace zv::test {
namespace {

const std::string kStatusPrefix =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><transaction><header>"
    "<method>Agent</method><subclass>Status</subclass>";

struct Exchange : testing::Test {
  ClientFixture client;
};

TEST_F(Exchange, MessageSubmissionBytesAndSwallowedStatus) {
  StandInAgent agent(client.dir(), {});
  RunResult r = client.run({"a b c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  ASSERT_EQ(agent.request_count(), 1);
  EXPECT_TRUE(matches_request(agent.request(1), form_request(agent.port(), "message=a+b+c")));
  EXPECT_FALSE(client.exists("logs/ZVClient.log"));
}

// The reply goes to standard output, or to the --post-file file when that
// can be written.
TEST_F(Exchange, StatusQueryWritesTheReply) {
  StandInAgent agent(client.dir(), {});
  RunResult r = client.run({"--get-status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(kStatusPrefix)) << r.out;
  EXPECT_TRUE(
      matches_request(agent.request(1), get_request("localhost", agent.port(), "/agent/status?")));
  client.write("out.txt", "old content");
  EXPECT_EQ(client.run({"--get-status", "--post-file", "out.txt"}).out, "");
  EXPECT_TRUE(client.read("out.txt").starts_with(kStatusPrefix));
  RunResult fallback = client.run({"--get-status", "--post-file", "no/such/dir/out.txt"});
  EXPECT_EQ(fallback.status, 0);
  EXPECT_EQ(fallback.err, "");
  EXPECT_TRUE(fallback.out.starts_with(kStatusPrefix));
}

TEST_F(Exchange, ResponsesUpToTheMaximum) {
  const auto response = [](int i) {
    return "<transaction><data><n>" + std::to_string(i) + "</n></data></transaction>";
  };
  // Responses waiting, the most asked for, and how many are fetched; none
  // at all writes the agent's status instead.
  const struct { int waiting, max, fetched; } cases[] = {{2, 3, 2}, {0, 1, 0}, {5, 2, 2}};
  for (const auto& c : cases) {
    ClientFixture fixture;
    std::vector<std::string> options;
    for (int i = 0; i < c.waiting; ++i)
      options.insert(options.end(), {"--queue-response", "ops team", response(i)});
    StandInAgent agent(fixture.dir(), options);
    RunResult r =
        fixture.run({"--get-response", "ops team", "--get-response-max", std::to_string(c.max)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(agent.request_count(), std::min(c.waiting + 1, c.max));
    std::string expected;
    for (int i = 0; i < c.fetched; ++i) expected += response(i);
    if (c.fetched == 0) {
      EXPECT_TRUE(r.out.starts_with(kStatusPrefix)) << r.out;
    } else {
      EXPECT_EQ(r.out, expected);
    }
    EXPECT_TRUE(matches_request(agent.request(1),
                                get_request("localhost", agent.port(), "/agent?client=ops+team")));
  }
}

// A reply cut short is reported, and the retrieval goes on with the next.
TEST_F(Exchange, CutReplyDoesNotEndTheRetrieval) {
  StandInAgent agent(client.dir(), {"--queue-response", "c", "<a>0</a>", "--queue-response", "c",
                                    "<a>1</a>", "--reply", "cut=body+3"});
  RunResult r = client.run({"--get-response", "c", "--get-response-max", "3"});
  EXPECT_EQ(agent.request_count(), 3);
  EXPECT_EQ(r.out, "<a>1</a>");
  EXPECT_EQ(r.status, 10);
}

// Directories are no files to read: reported as files that cannot be opened.
TEST_F(Exchange, DirectoryGivenAsAFileIsReported) {
  StandInAgent agent(client.dir(), {});
  std::filesystem::create_directories(client.dir() + "/dir");
  const std::pair<const char*, const char*> cases[] = {
      {"--submit-file", "ERROR  Submit file could not be opened.\n"},
      {"--map-data-file", "ERROR  Map data file could not be opened.\n"},
      {"--submit-mapping-file", "ERROR  Submit mapping file could not be opened.\n"},
  };
  for (const auto& [option, err] : cases) {
    RunResult r = client.run({option, "dir"});
    EXPECT_EQ(r.status, 40) << option;
    EXPECT_EQ(r.err, err) << option;
  }
  EXPECT_EQ(agent.request_count(), 0);
}

TEST_F(Exchange, AgentErrorMessageEndsTheRetrieval) {
  const std::string error = transaction_document("Agent", "ERROR", "<errorcode>X</errorcode>");
  StandInAgent agent(client.dir(), {"--queue-response", "c", "<a>0</a>", "--queue-response", "c",
                                    error, "--queue-response", "c", "<a>2</a>"});
  RunResult r = client.run({"--get-response", "c", "--get-response-max", "5"});
  EXPECT_EQ(agent.request_count(), 2);
  EXPECT_EQ(r.out, "<a>0</a>" + error);
}

TEST_F(Exchange, AgentDownReportsAndLogsTheSubmission) {
  client.configure_port(unused_port());
  // A query logs nothing, and a retrieval stops at the first exchange that
  // cannot be made.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"<a>one</a>"},
                                             {"<a>two</a>"},
                                             {"--get-status"},
                                             {"--get-response", "c", "--get-response-max", "5"}}) {
    RunResult r = client.run(args);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, comm_failure("No server is listening at the remote address.")) << args[0];
  }
  EXPECT_EQ(client.read("logs/ZVClient.log"), "<a>one</a>\n<a>two</a>\n");
}

// However the agent cuts and delivers its reply, the client sees one reply.
TEST_F(Exchange, SplitAndUnframedRepliesArriveWhole) {
  const std::string body = "<transaction><data><v>payload</v></data></transaction>";
  for (const char* cuts : {"split=body pause=50", "split=16,body-1 pause=30",
                           "no-length split=body pause=30", "lf split=body pause=30"}) {
    const std::string script = "body=\"" + body + "\" " + cuts;
    ClientFixture fixture;
    StandInAgent agent(fixture.dir(), {"--reply", script});
    RunResult r = fixture.run({"--get-response", "c"});
    EXPECT_EQ(r.status, 0) << script << r.err;
    EXPECT_EQ(r.out, body) << script;
  }
}

TEST_F(Exchange, ManyMegabyteReply) {
  StandInAgent agent(client.dir(), {"--reply", "body-mib=16"});
  RunResult r = client.run({"--get-response", "c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 16u << 20);
}

TEST_F(Exchange, SubmitFileSendsEachLineInOrder) {
  StandInAgent agent(client.dir(), {});
  client.write("messages.txt", "first\n\n  second  \r\nthird");
  RunResult r = client.run({"--submit-file", "messages.txt"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(agent.request_count(), 3);
  EXPECT_TRUE(matches_request(agent.request(2), form_request(agent.port(), "message=second++")));
  EXPECT_TRUE(matches_request(agent.request(3), form_request(agent.port(), "message=third")));
}

TEST_F(Exchange, CustomUriAndInvalidPort) {
  StandInAgent agent(client.dir(), {});
  std::string uri = "http://127.0.0.1:" + std::to_string(agent.port()) + "/custom";
  RunResult r = client.run({"--http-post", uri, "--get-status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      matches_request(agent.request(1), get_request("127.0.0.1", agent.port(), "/custom/status?")));

  // A URI that cannot be used ends the run before anything is sent or kept.
  const std::string port = std::to_string(agent.port());
  const std::pair<std::string, std::string> refused[] = {
      {"http://localhost:70000",
       error_document("INVALID_PORT", "Invalid Port Number.",
                      "The port number must be an Integer between 1 and 65535.")},
      {"ftp://127.0.0.1:" + port,
       "ERROR  Unsupported URI scheme: only http:// and https:// are supported.\n"},
      {"http://user:secret@127.0.0.1:" + port,
       "ERROR  The URI names no usable host (userinfo, blanks and control characters are "
       "refused).\n"},
  };
  for (const auto& [bad, err] : refused) {
    RunResult refusal = client.run({"--http-post", bad, "--post-file", "never.txt", "<a>x</a>"});
    EXPECT_EQ(refusal.status, 20) << bad;
    EXPECT_EQ(refusal.err, err) << bad;
  }
  EXPECT_FALSE(client.exists("never.txt"));
  EXPECT_FALSE(client.exists("logs/ZVClient.log"));
  EXPECT_EQ(agent.request_count(), 1);
}

// An agent on ::1 is reached by its literal address, and the Host header
// names it in brackets.
TEST_F(Exchange, AgentOnIpv6Loopback) {
  StandInAgent agent(client.dir(), {"--listen", "::1"});
  RunResult r = client.run(
      {"--http-get", "http://[::1]:" + std::to_string(agent.port()) + "/agent", "--get-status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      matches_request(agent.request(1), get_request("[::1]", agent.port(), "/agent/status?")));
}

// A reader that goes away (a closed pipe on standard output) does not stop
// the run: every line of the file is still submitted.
TEST_F(Exchange, ClosedOutputPipeDoesNotStopTheRun) {
  std::vector<std::string> options;
  for (int i = 0; i < 3; ++i) options.insert(options.end(), {"--reply", "body-bytes=200000"});
  StandInAgent agent(client.dir(), options);
  client.write("lines.txt", "one\ntwo\nthree\n");
  RunResult r = client.shell("--submit-file lines.txt | true");
  EXPECT_EQ(r.status, 40);
  EXPECT_EQ(r.err, "ERROR  A reply could not be written to the output.\n");
  EXPECT_EQ(agent.request_count(), 3);
}

// A retrieval whose output fails stops there: the responses still waiting
// stay at the agent instead of being fetched and lost.
TEST_F(Exchange, FailingOutputFetchesNoMoreResponses) {
  std::vector<std::string> options;
  for (int i = 0; i < 3; ++i) options.insert(options.end(), {"--queue-response", "c", "<a/>"});
  StandInAgent agent(client.dir(), options);
  RunResult r = client.shell("--get-response c --get-response-max 3 >/dev/full");
  EXPECT_EQ(r.status, 40);
  EXPECT_EQ(r.err, "ERROR  A reply could not be written to the output.\n");
  EXPECT_EQ(agent.request_count(), 1);
}

// A post file is replaced whole at the end of the run; a path that is a
// link, a FIFO (or a device), or the file the run reads is refused before
// anything is sent, and left as it was.  Only paths below the test's own
// directory are used: a fault in this code must not replace a system file.
TEST_F(Exchange, PostFileIsReplacedWholeOrRefused) {
  StandInAgent agent(client.dir(), {});
  client.write("lines.txt", "<a>x</a>\n");
  client.write("victim", "keep");
  ASSERT_EQ(::symlink((client.dir() + "/victim").c_str(), (client.dir() + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((client.dir() + "/fifo").c_str(), 0600), 0);
  const std::string not_regular = "ERROR  Post file could not be used: it is not a regular file.\n";
  const std::pair<std::string, std::string> refused[] = {
      {"link", not_regular},
      {"fifo", not_regular},
      {"lines.txt", "ERROR  Post file could not be used: the run reads or keeps that file.\n"},
  };
  for (const auto& [path, err] : refused) {
    RunResult r = client.run({"--post-file", path, "--submit-file", "lines.txt"});
    EXPECT_EQ(r.status, 20) << path;
    EXPECT_EQ(r.err, err) << path;
  }
  EXPECT_EQ(agent.request_count(), 0);
  EXPECT_EQ(client.read("victim"), "keep");
  EXPECT_EQ(client.read("lines.txt"), "<a>x</a>\n");

  RunResult written = client.run({"--post-file", "victim", "--get-status"});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(client.read("victim").starts_with(kStatusPrefix));
  EXPECT_EQ(client.read("link"), client.read("victim"));  // the link itself stays
  for (const auto& entry : std::filesystem::directory_iterator(client.dir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".ZVClient-post."));
}

}  // namespace
}  // namespace zv::test
