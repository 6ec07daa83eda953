// Message catalogues are files the application or the environment names:
// logging through the exported calls from a damaged one reports ICU's
// reason for a damaged file and never lets ICU read outside it, while sound
// catalogues of every shape ICU reads (a directory of bundles, bundles
// sharing a pool bundle, the oldest and newest file formats, a package)
// still give their texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/putil.h>
#include <unicode/uloc.h>
#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fyrccl.h"
#include "held_objects.h"
#include "output_support.h"

namespace {

JqtLogResult Error(JqtObj* logger, const char* bundle, const char* key, ...) {
    va_list ap;
    va_start(ap, key);
    JqtLogResult r = JqtLogErrorVA(logger, bundle, key, ap);
    va_end(ap);
    return r;
}

void Put32(std::string* bytes, size_t at, uint32_t v) { std::memcpy(bytes->data() + at, &v, 4); }
uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A package ("<name>.dat") holding one item, "<name>/root.res"; the item's
// offset as given, or where it really is.
std::string Package(const std::string& res, const std::string& name, uint32_t itemAt = 0) {
    std::string out = res.substr(0, 32);  // a data header of the same shape
    std::memcpy(out.data() + 12, "CmnD", 4);
    std::memcpy(out.data() + 16, "\x01\x00\x00\x00", 4);
    std::string toc(12, '\0');
    toc += name + "/root.res";
    toc.push_back('\0');
    while (toc.size() % 16 != 0) toc.push_back('\0');
    Put32(&toc, 0, 1);
    Put32(&toc, 4, 12);
    Put32(&toc, 8, itemAt != 0 ? itemAt : static_cast<uint32_t>(toc.size()));
    return out + toc + res;
}

// The bundle with its root table moved far past the end of the file.
std::string RootFarAway(std::string res) {
    const size_t data = static_cast<uint8_t>(res[0]) | static_cast<uint8_t>(res[1]) << 8;
    Put32(&res, data, (Get32(res, data) & 0xf0000000) | 0x0fffffff);
    return res;
}

class CatalogueFiles : public fyrtest::HeldObjectsTest {
  protected:
    void SetUp() override {
        CxError e{'-', 0};
        ASSERT_EQ(JqtOpenToolkit(nullptr, &e), 1);
        Get("c.fmt", "jqt_basicformatter");
        JqtObj* h = Get("c.out", "jqt_filehandler");
        log_ = dir_.path() + "/c.log";
        JqtSetObjProp(h, "fileName", log_.c_str());
        JqtSetObjProp(h, "formatterName", "c.fmt");
        logger_ = Get("c", "jqt_basiclogger");
        JqtSetObjProp(logger_, "level", "ALL");
        JqtSetObjProp(logger_, "listenerNames", "c.out");
    }
    // A sound catalogue compiled by genrb into dir_/name with the options.
    std::string Compile(const std::string& name, const std::string& options = "",
                        const std::string& body = "  one { \"ABC1234W one {0}\" }\n") {
        const std::string out = dir_.path() + "/" + name;
        std::ofstream(dir_.path() + "/root.txt") << "root {\n" << body << "}\n";
        const std::string cmd = "mkdir -p '" + out + "' && cd '" + dir_.path() + "' && genrb -q -e UTF-8 " + options +
                                " -d '" + out + "' root.txt > /dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    std::string Logged() { return outtest::ReadFile(log_); }

    JqtObj* logger_ = nullptr;
    std::string log_;
};

}  // namespace

// Each damage makes ICU read far outside the file (it crashed the program);
// now the call answers that the catalogue is damaged. A catalogue mended in
// place is read again.
TEST_F(CatalogueFiles, damaged_catalogue_is_reported_not_read) {
    const std::string sound = outtest::ReadFile(Compile("sound") + "/root.res");
    ASSERT_GT(sound.size(), 40u);
    const size_t data = static_cast<uint8_t>(sound[0]) | static_cast<uint8_t>(sound[1]) << 8;
    struct Damage {
        const char* what;
        std::string bytes;
        const char* file;
    };
    Damage damages[] = {
        {"root table far past the end", RootFarAway(sound), "root.res"},
        {"texts in a pool bundle that is not there", sound, "root.res"},
        {"file cut inside its header", sound.substr(0, 30), "root.res"},
        {"package item far past the end", Package(sound, "cat", 0x7ffffff0), "cat.dat"},
    };
    // The attributes word: every text said to be kept in a pool bundle.
    Put32(&damages[1].bytes, data + 4 * 6, Get32(sound, data + 4 * 6) | 0xfffff000);
    int n = 0;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const std::string dir = dir_.path() + "/d" + std::to_string(n++);
        ASSERT_EQ(std::system(("mkdir '" + dir + "'").c_str()), 0);
        std::ofstream(dir + "/" + d.file, std::ios::binary) << d.bytes;
        const std::string bundle = std::strcmp(d.file, "cat.dat") == 0 ? dir + "/cat" : dir;
        for (const std::string& name : {bundle, bundle + "/"})
            EXPECT_EQ(Error(logger_, name.c_str(), "one", u"x").formatStatus, U_INVALID_FORMAT_ERROR) << name;
        // Written again whole, under the same name.
        std::ofstream(dir + "/" + d.file, std::ios::binary | std::ios::trunc)
            << (std::strcmp(d.file, "cat.dat") == 0 ? Package(sound, "cat") : sound);
        EXPECT_EQ(Error(logger_, bundle.c_str(), "one", u"mended").formatStatus, 0);
    }
    EXPECT_EQ(outtest::ReadFile(log_).find("ABC1234W one x"), std::string::npos);
}

TEST_F(CatalogueFiles, sound_catalogues_of_every_shape_give_their_texts) {
    const std::string plain = Compile("plain");
    const std::string oldest = Compile("v1", "--formatVersion 1");
    const std::string newest = Compile("v3", "--formatVersion 3");
    // Keys shared through a pool bundle of the same directory.
    const std::string pooled = dir_.path() + "/pooled";
    ASSERT_EQ(std::system(("mkdir -p '" + pooled + "' && cd '" + dir_.path() +
                           "' && genrb -q -e UTF-8 --writePoolBundle -k -d '" + pooled +
                           "' root.txt > /dev/null 2>&1 && genrb -q -e UTF-8 --usePoolBundle '" + pooled + "' -d '" +
                           pooled + "' root.txt > /dev/null 2>&1")
                              .c_str()),
              0);
    const std::string package = dir_.path() + "/pkg/cat";
    ASSERT_EQ(std::system(("mkdir '" + dir_.path() + "/pkg'").c_str()), 0);
    std::ofstream(package + ".dat", std::ios::binary) << Package(outtest::ReadFile(plain + "/root.res"), "cat");
    const std::string bundles[] = {plain, plain + "/", oldest, newest, pooled, package};
    for (const std::string& bundle : bundles)
        EXPECT_EQ(Error(logger_, bundle.c_str(), "one", u"x").formatStatus, 0) << bundle;
    const std::string text = Logged();
    size_t found = 0;
    for (size_t at = text.find("ABC1234W one x"); at != std::string::npos; at = text.find("ABC1234W one x", at + 1))
        ++found;
    EXPECT_EQ(found, std::size(bundles)) << text;
}

// An alias "/package/locale/key" makes ICU open that package in its data
// directories: a damaged bundle there is refused as one of the catalogue's
// own would be.
TEST_F(CatalogueFiles, alias_into_a_damaged_package_is_refused) {
    const std::string sound = outtest::ReadFile(Compile("target") + "/root.res");
    const std::string aliased = Compile("aliased", "", "  one:alias { \"/farpkg/root/one\" }\n");
    const std::string data = dir_.path() + "/icudata";
    ASSERT_EQ(std::system(("mkdir -p '" + data + "/farpkg'").c_str()), 0);
    const std::string saved = u_getDataDirectory();
    u_setDataDirectory(data.c_str());
    std::ofstream(data + "/farpkg/root.res", std::ios::binary) << RootFarAway(sound);
    EXPECT_EQ(Error(logger_, aliased.c_str(), "one", u"x").formatStatus, U_INVALID_FORMAT_ERROR);
    std::ofstream(data + "/farpkg/root.res", std::ios::binary | std::ios::trunc) << sound;
    EXPECT_EQ(Error(logger_, aliased.c_str(), "one", u"x").formatStatus, 0);
    u_setDataDirectory(saved.c_str());
    EXPECT_NE(Logged().find("ABC1234W one x"), std::string::npos) << Logged();
}

namespace {

// ICU's data directories, set for one test and put back after it.
class InDataDirectory {
  public:
    explicit InDataDirectory(const std::string& dir) : saved_(u_getDataDirectory()) { u_setDataDirectory(dir.c_str()); }
    ~InDataDirectory() { u_setDataDirectory(saved_.c_str()); }

  private:
    std::string saved_;
};

void Write(const std::string& path, const std::string& bytes) {
    std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// A name with a "-" is a package and a tree to ICU: "pkg-tree" is read from
// "<data>/pkg/tree/" or from "<data>/pkg.dat", also when an alias or the
// fallback to the name's last component leads there. A damaged file in any
// of those places is refused (ICU crashed on it); once sound it is read.
TEST_F(CatalogueFiles, package_and_tree_names_are_checked_where_icu_reads_them) {
    const std::string sound = outtest::ReadFile(Compile("sound") + "/root.res");
    const std::string data = dir_.path() + "/icudata";
    InDataDirectory in(data);
    struct Case {
        const char* what;
        std::string bundle, file;
        bool package;
    };
    const Case cases[] = {
        {"tree directory", "tra-sub", data + "/tra/sub/root.res", false},
        {"package of the tree", "trb-sub", data + "/trb.dat", true},
        {"tree of two parts", "trc-sub-x", data + "/trc/sub-x/root.res", false},
        {"last component of a missing directory", dir_.path() + "/missing/trd-sub", data + "/trd/sub/root.res", false},
        {"alias into a tree", Compile("aliased", "", "  one:alias { \"/tre-sub/root/one\" }\n"),
         data + "/tre/sub/root.res", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The package's item is "<pkg>/<tree>/root.res".
        std::string tree = c.bundle;
        if (c.package) tree[tree.find('-')] = '/';
        Write(c.file, c.package ? Package(RootFarAway(sound), tree) : RootFarAway(sound));
        EXPECT_EQ(Error(logger_, c.bundle.c_str(), "one", u"x").formatStatus, U_INVALID_FORMAT_ERROR);
        Write(c.file, c.package ? Package(sound, tree) : sound);
        EXPECT_EQ(Error(logger_, c.bundle.c_str(), "one", u"x").formatStatus, 0);
    }
}

// Sound catalogues the check refused: packages whose aliases lead to each
// other, a package holding a pool bundle for each of its trees, and a file
// reached through a link another user owns (ICU follows it).
TEST_F(CatalogueFiles, sound_catalogues_icu_reads_are_not_refused) {
    const std::string data = dir_.path();
    InDataDirectory in(data);
    Compile("pa", "", "  one { \"ABC1234W one {0}\" }\n  two:alias { \"/pb/root/two\" }\n");
    Compile("pb", "", "  two { \"ABC1234W two {0}\" }\n  one:alias { \"/pa/root/one\" }\n");

    // pkg.dat: "pool.res", "root.res", "b/pool.res", "b/root.res", each tree
    // with keys of its own.
    const std::string src = data + "/src";
    auto pooled = [&](const std::string& tree, const std::string& body) {
        const std::string out = src + tree;
        std::ofstream(data + "/root.txt") << "root {\n" << body << "}\n";
        const std::string genrb = "cd '" + data + "' && genrb -q -e UTF-8 ";
        ASSERT_EQ(std::system(("mkdir -p '" + out + "' && " + genrb + "--writePoolBundle -k -d '" + out +
                               "' root.txt > /dev/null 2>&1 && " + genrb + "--usePoolBundle '" + out + "' -d '" +
                               out + "' root.txt > /dev/null 2>&1")
                                  .c_str()),
                  0);
    };
    pooled("", "  one { \"ABC1234W one {0}\" }\n  own { \"a\" }\n");
    pooled("/b", "  zz { \"b\" }\n  yy { \"c\" }\n  one { \"ABC1234W bee {0}\" }\n");
    std::ofstream(src + "/items.lst") << "pool.res\nroot.res\nb/pool.res\nb/root.res\n";
    ASSERT_EQ(std::system(("cd '" + src + "' && icupkg -tl -s . -a items.lst new '" + data +
                           "/pkg.dat' > /dev/null 2>&1")
                              .c_str()),
              0);

    // root.res a link owned by another user, to a file of this one.
    const std::string linked = Compile("linked");
    ASSERT_EQ(std::rename((linked + "/root.res").c_str(), (data + "/target.res").c_str()), 0);
    ASSERT_EQ(::symlink((data + "/target.res").c_str(), (linked + "/root.res").c_str()), 0);
    const bool otherOwner = ::geteuid() == 0 && ::lchown((linked + "/root.res").c_str(), 65534, 65534) == 0;

    struct Case {
        std::string bundle;
        const char* key;
        const char16_t* argument;
        const char* text;
    };
    const Case cases[] = {
        {"pa", "one", u"c1", "ABC1234W one c1"},   {"pa", "two", u"c2", "ABC1234W two c2"},
        {"pb", "one", u"c3", "ABC1234W one c3"},   {"pkg", "one", u"c4", "ABC1234W one c4"},
        {"pkg-b", "one", u"c5", "ABC1234W bee c5"}, {linked, "one", u"c6", "ABC1234W one c6"},
    };
    for (const Case& c : cases) {
        if (c.bundle == linked && !otherOwner) continue;  // only root may give a link away
        EXPECT_EQ(Error(logger_, c.bundle.c_str(), c.key, c.argument).formatStatus, 0) << c.bundle << " " << c.key;
        EXPECT_NE(Logged().find(c.text), std::string::npos) << c.bundle << " " << c.key;
    }
}

// A directory that may be searched but not listed still lets ICU open the
// files it wants there by name: a damaged one is refused all the same.
TEST_F(CatalogueFiles, damaged_file_in_a_directory_that_cannot_be_listed_is_refused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root lists every directory";
    const std::string damaged = RootFarAway(outtest::ReadFile(Compile("sound") + "/root.res"));
    const std::string files[] = {"root.res", std::string(uloc_getDefault()) + ".res"};
    int n = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string dir = dir_.path() + "/unlisted" + std::to_string(n++);
        Write(dir + "/" + file, damaged);
        ASSERT_EQ(::chmod(dir.c_str(), 0100), 0);
        EXPECT_EQ(Error(logger_, dir.c_str(), "one", u"x").formatStatus, U_INVALID_FORMAT_ERROR);
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    }
}

// ICU keeps a catalogue it has read mapped for the rest of the process and
// never looks at the file again: one emptied or written over in place made
// the next message from it end the program (SIGBUS). Such a catalogue is
// refused until it holds its old bytes again; one replaced by a rename, or
// a file ICU never read written over in place, is read as before.
TEST_F(CatalogueFiles, catalogue_written_over_in_place_after_it_was_read_is_refused) {
    std::string body;
    for (int i = 0; i < 400; ++i)
        body += "  k" + std::to_string(i) + " { \"ABC1234W text " + std::to_string(i) + " {0}\" }\n";
    const std::string many = outtest::ReadFile(Compile("many", "", body) + "/root.res");
    const std::string few = outtest::ReadFile(Compile("few", "", "  k1 { \"ABC1234W other {0}\" }\n") + "/root.res");
    struct Shape {
        const char* what;
        std::string file, bundle, original, other;
    };
    const Shape shapes[] = {
        {"bundle directory", dir_.path() + "/d/root.res", dir_.path() + "/d", many, few},
        // ICU keeps packages by file name: one no other test opens.
        {"package", dir_.path() + "/p/inplace.dat", dir_.path() + "/p/inplace", Package(many, "inplace"),
         Package(few, "inplace")},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Write(shape.file, shape.original);
        // A file beside it that ICU has no reason to open.
        const std::string unread = shape.file.substr(0, shape.file.rfind('/')) + "/zz_ZZ.res";
        Write(unread, few);
        ASSERT_EQ(Error(logger_, shape.bundle.c_str(), "k0", u"first").formatStatus, 0);
        Write(unread, many);
        EXPECT_EQ(Error(logger_, shape.bundle.c_str(), "k1", u"unread").formatStatus, 0);

        struct Change {
            const char* what;
            std::string bytes;  // written in place
            int32_t status;
        };
        const Change changes[] = {
            {"emptied", "", U_INVALID_FORMAT_ERROR},
            {"another catalogue", shape.other, U_INVALID_FORMAT_ERROR},
            {"its own bytes again", shape.original, U_ZERO_ERROR},
        };
        int key = 2;  // a key of its own each: a thread keeps the texts it used
        for (const Change& c : changes) {
            SCOPED_TRACE(c.what);
            std::ofstream(shape.file, std::ios::binary | std::ios::trunc) << c.bytes;
            EXPECT_EQ(Error(logger_, shape.bundle.c_str(), ("k" + std::to_string(key++)).c_str(), u"x").formatStatus,
                      c.status);
        }
        // A new file renamed into place leaves ICU the file it maps.
        Write(shape.file + ".new", shape.other);
        ASSERT_EQ(std::rename((shape.file + ".new").c_str(), shape.file.c_str()), 0);
        EXPECT_EQ(Error(logger_, shape.bundle.c_str(), "k5", u"renamed").formatStatus, 0);
    }
    EXPECT_NE(Logged().find("ABC1234W text 4 x"), std::string::npos) << Logged();
}

// Every "*.res" entry of a bundle directory is looked at again for each
// message logged from it, those that are no bundle (empty files, other
// directories) too: a directory with more of them than any catalogue has is
// refused, bundles or not, rather than made a cost of every message.
TEST_F(CatalogueFiles, directory_of_more_res_entries_than_the_cap_is_refused) {
    const std::string dir = Compile("crowded");
    ASSERT_EQ(::mkdir((dir + "/sub.res").c_str(), 0700), 0);
    // With root.res and sub.res, 4097 entries: one more than are read.
    for (int i = 0; i < 4095; ++i) std::ofstream(dir + "/x" + std::to_string(i) + ".res");
    EXPECT_EQ(Error(logger_, dir.c_str(), "one", u"past the cap").formatStatus, U_INVALID_FORMAT_ERROR);
    ASSERT_EQ(std::remove((dir + "/x0.res").c_str()), 0);
    EXPECT_EQ(Error(logger_, dir.c_str(), "one", u"at the cap").formatStatus, 0);
    EXPECT_NE(Logged().find("ABC1234W one at the cap"), std::string::npos) << Logged();
}
