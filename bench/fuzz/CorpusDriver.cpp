// A main for the fuzz targets without libFuzzer (g++ builds, AFL): runs the target over every file
// named on the command line (folders are read whole), or over standard input when none is given,
// which is how afl-fuzz feeds a program. With --mutate N it also runs N byte-flipped, cut and
// spliced variants of each input, a small stand-in for a fuzzer where none is installed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const QByteArray& b) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size()));
}

QByteArray mutate(const QByteArray& in, QRandomGenerator& rng, const std::vector<QByteArray>& all) {
    QByteArray b = in;
    const int edits = 1 + static_cast<int>(rng.bounded(8));
    for (int e = 0; e < edits && !b.isEmpty(); ++e) {
        const qsizetype at = static_cast<qsizetype>(rng.bounded(static_cast<quint32>(b.size())));
        switch (rng.bounded(6)) {
        case 0:
            b[at] = static_cast<char>(b[at] ^ (1 << rng.bounded(8)));
            break;
        case 1:
            b[at] = static_cast<char>(rng.bounded(256));
            break;
        case 2: { // an interesting 16- or 32-bit value
            static const quint32 kValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
            const quint32 v = kValues[rng.bounded(10)];
            for (int k = 0; k < 4 && at + k < b.size(); ++k)
                b[at + k] = static_cast<char>(v >> (8 * k));
            break;
        }
        case 3:
            b.truncate(at);
            break;
        case 4: {
            const QByteArray& other = all[rng.bounded(static_cast<quint32>(all.size()))];
            if (!other.isEmpty()) {
                const qsizetype from = static_cast<qsizetype>(rng.bounded(static_cast<quint32>(other.size())));
                b.replace(at, std::min<qsizetype>(64, b.size() - at), other.mid(from, 64));
            }
            break;
        }
        default:
            b.insert(at, b.mid(at, static_cast<qsizetype>(rng.bounded(32))));
            break;
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    long mutations = 0;
    std::vector<QByteArray> inputs;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--mutate") && i + 1 < argc) {
            mutations = std::atol(argv[++i]);
            continue;
        }
        const QFileInfo info(arg);
        QStringList files;
        if (info.isDir())
            for (const QFileInfo& f : QDir(arg).entryInfoList(QDir::Files))
                files << f.filePath();
        else
            files << arg;
        for (const QString& f : files) {
            QFile file(f);
            if (file.open(QIODevice::ReadOnly))
                inputs.push_back(file.readAll());
        }
    }
    if (argc == 1 || inputs.empty()) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 1;
        run(in.readAll());
        return 0;
    }
    for (const QByteArray& b : inputs)
        run(b);
    QRandomGenerator rng(12345);
    long done = 0;
    for (long m = 0; m < mutations; ++m) {
        run(mutate(inputs[static_cast<size_t>(m) % inputs.size()], rng, inputs));
        ++done;
    }
    std::printf("%zu inputs, %ld mutated runs, no crash\n", inputs.size(), done);
    return 0;
}
