#include "pen/pen.h"
#include "socket/config.h"
#include "socket/service.h"
#include "tests/support/capture.h"
#include "tests/support/registry_home.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

const char k_default_block[] = ":: config ::\n"
                               "  print:1, print_once:0, listen:1, write:1, connections:32\n"
                               "  verbose:1, quiet:0, packet_length_r:4096\n"
                               "  so_type:1, so_protocol:6\n"
                               "  addr_local  :81\n"
                               "  addr_remote :0\n"
                               "\n"
                               ":: ------ ::\n";

TEST(config, defaults_serve_and_print_the_block_after_the_tls_lines) {
    registry_home home;
    auto service = std::make_unique<service_t>();
    print_capture out;
    EXPECT_EQ(service->config(), 0);

    const socket_config_t& cfg = service->cfg;
    EXPECT_EQ(cfg.quiet, 0);
    EXPECT_EQ(cfg.listen, 1);
    EXPECT_EQ(cfg.print_once, 0);
    EXPECT_EQ(cfg.print, 1);
    EXPECT_EQ(cfg.verbose, 1);
    EXPECT_EQ(cfg.write, 1);
    EXPECT_EQ(cfg.port_local, 81);
    EXPECT_EQ(cfg.port_remote, 0);
    EXPECT_EQ(cfg.connections, 32);
    EXPECT_EQ(cfg.packet_length_r, 4096u);
    EXPECT_EQ(cfg.so_type, 1u);
    EXPECT_EQ(cfg.so_protocol, 6u);
    const char zero[64] = {};
    EXPECT_EQ(std::memcmp(cfg.addr_local, zero, 64), 0);
    EXPECT_EQ(std::memcmp(cfg.addr_remote, zero, 64), 0);

    std::string text = out.text();
    size_t block = text.find(":: config ::\n");
    ASSERT_NE(block, std::string::npos) << text;
    EXPECT_EQ(text.substr(block), k_default_block);
    // The TLS library's version line comes first.
    EXPECT_EQ(text.rfind("OpenSSL ", 0), 0u) << text;
}

TEST(config, defaults_overwrite_whatever_the_record_held) {
    socket_config_t cfg;
    std::memset(&cfg, 0xA5, sizeof cfg);
    config_defaults(cfg);
    socket_config_t expected{};
    expected.listen = 1;
    expected.print = 1;
    expected.verbose = 1;
    expected.write = 1;
    expected.port_local = 81;
    expected.connections = 32;
    expected.packet_length_r = 4096;
    expected.so_type = 1;
    expected.so_protocol = 6;
    EXPECT_EQ(cfg.quiet, expected.quiet);
    EXPECT_EQ(cfg.print_once, expected.print_once);
    EXPECT_EQ(std::memcmp(cfg.addr_local, expected.addr_local, 64), 0);
    EXPECT_EQ(std::memcmp(cfg.addr_remote, expected.addr_remote, 64), 0);
    EXPECT_EQ(cfg.port_remote, expected.port_remote);
    print_capture out;
    EXPECT_EQ(config_apply(cfg), 0);
    EXPECT_EQ(out.text(), k_default_block);
}

struct registry_case {
    const char* name;
    const char* value_line; // null: no key at all
    uint8_t before;
    uint8_t after;
};

class use_mickeys_from_registry : public testing::TestWithParam<registry_case> {};

TEST_P(use_mickeys_from_registry, only_a_dword_counts) {
    const registry_case& c = GetParam();
    std::string file;
    if (c.value_line != nullptr)
        file = std::string("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\korvane\\quillrest\\pen]\n") +
               c.value_line + "\n";
    registry_home home(file);
    use_mickeys = c.before;
    config_use_mickeys();
    EXPECT_EQ(use_mickeys, c.after);
    use_mickeys = 1;
}

INSTANTIATE_TEST_SUITE_P(
    registry, use_mickeys_from_registry,
    testing::Values(registry_case{"no_key", nullptr, 1, 1},
                    registry_case{"no_value", "\"other\"=dword:00000000", 1, 1},
                    registry_case{"dword_0", "\"use_mickeys\"=dword:00000000", 1, 0},
                    registry_case{"dword_1", "\"use_mickeys\"=dword:00000001", 0, 1},
                    registry_case{"dword_nonzero", "\"use_mickeys\"=dword:00010000", 0, 1},
                    registry_case{"qword_0", "\"use_mickeys\"=hex(b):00,00,00,00,00,00,00,00", 1,
                                  1},
                    registry_case{"qword_1_leaves_false",
                                  "\"use_mickeys\"=hex(b):01,00,00,00,00,00,00,00", 0, 0},
                    registry_case{"sz_0", "\"use_mickeys\"=\"0\"", 1, 1},
                    registry_case{"binary_4_bytes", "\"use_mickeys\"=hex:00,00,00,00", 1, 1}),
    [](const testing::TestParamInfo<registry_case>& info) { return info.param.name; });

struct limits_case {
    const char* name;
    uint16_t connections;
    uint8_t listen;
    uint16_t expected;
    bool reduced;
};

class connections_limit : public testing::TestWithParam<limits_case> {};

TEST_P(connections_limit, clamps_before_the_block) {
    const limits_case& c = GetParam();
    socket_config_t cfg{};
    config_defaults(cfg);
    cfg.connections = c.connections;
    cfg.listen = c.listen;
    print_capture out;
    config_apply(cfg);
    EXPECT_EQ(cfg.connections, c.expected);
    std::string line = "  print:1, print_once:0, listen:" + std::to_string(c.listen) +
                       ", write:1, connections:" + std::to_string(c.expected) + "\n";
    std::string reduction = c.reduced ? "!! Q_SOCKET::config()  number of connections reduced to: "
                                        "1024\n\n"
                                      : "";
    std::string start = reduction + ":: config ::\n" + line;
    EXPECT_EQ(out.text().substr(0, start.size()), start);
}

INSTANTIATE_TEST_SUITE_P(config, connections_limit,
                         testing::Values(limits_case{"zero_listening", 0, 1, 32, false},
                                         limits_case{"zero_not_listening", 0, 0, 1, false},
                                         limits_case{"five", 5, 1, 5, false},
                                         limits_case{"at_the_limit", 1024, 1, 1024, false},
                                         limits_case{"one_above", 1025, 1, 1024, true},
                                         limits_case{"two_thousand", 2000, 1, 1024, true}),
                         [](const testing::TestParamInfo<limits_case>& info) {
                             return info.param.name;
                         });

TEST(config, print_once_forces_print_on) {
    socket_config_t cfg{};
    config_defaults(cfg);
    cfg.print_once = 1;
    cfg.print = 0;
    print_capture out;
    config_apply(cfg);
    EXPECT_EQ(cfg.print, 1);
    EXPECT_NE(out.text().find("  print:1, print_once:1, listen:1"), std::string::npos);
}

TEST(config, quiet_when_not_verbose) {
    socket_config_t cfg{};
    config_defaults(cfg);
    cfg.verbose = 0;
    cfg.connections = 3000;
    print_capture out;
    EXPECT_EQ(config_apply(cfg), 0);
    EXPECT_EQ(out.text(), "!! Q_SOCKET::config()  number of connections reduced to: 1024\n\n");
}

struct result_case {
    const char* name;
    uint8_t listen;
    uint16_t port_local;
    const char* addr_remote;
    uint16_t port_remote;
    int result;
};

class config_result : public testing::TestWithParam<result_case> {};

TEST_P(config_result, something_to_serve) {
    const result_case& c = GetParam();
    socket_config_t cfg{};
    config_defaults(cfg);
    cfg.listen = c.listen;
    cfg.port_local = c.port_local;
    std::strcpy(cfg.addr_remote, c.addr_remote);
    cfg.port_remote = c.port_remote;
    print_capture out;
    EXPECT_EQ(config_apply(cfg), c.result);
    EXPECT_NE(out.text().find("  addr_remote " + std::string(c.addr_remote) + ":" +
                              std::to_string(c.port_remote) + "\n\n:: ------ ::\n"),
              std::string::npos)
        << out.text();
}

INSTANTIATE_TEST_SUITE_P(
    config, config_result,
    testing::Values(result_case{"listening", 1, 81, "", 0, 0},
                    result_case{"listening_on_port_0", 1, 0, "", 0, -1},
                    result_case{"remote_peer", 0, 81, "10.0.0.2", 9000, 0},
                    result_case{"remote_without_port", 0, 81, "10.0.0.2", 0, -1},
                    result_case{"port_without_remote", 0, 81, "", 9000, -1},
                    result_case{"nothing", 0, 0, "", 0, -1}),
    [](const testing::TestParamInfo<result_case>& info) { return info.param.name; });

TEST(config, local_address_is_printed_as_narrow_text) {
    socket_config_t cfg{};
    config_defaults(cfg);
    std::strcpy(cfg.addr_local, "192.168.1.20");
    cfg.port_local = 8081;
    print_capture out;
    config_apply(cfg);
    EXPECT_NE(out.text().find("\n  addr_local  192.168.1.20:8081\n"), std::string::npos);
}

} // namespace
