#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace kelvo::test {

// An editor that saves a new file ("saved-<n>.txt", holding "saved <n>\n") into a folder at a
// steady pace from its own thread, until stopped: what Undo and restore must leave on disk.
class FileSaver {
public:
    FileSaver(QString folder, std::chrono::milliseconds every)
        : folder_(std::move(folder)), thread_([this, every] {
              while (saving_) {
                  const int n = saved_;
                  QFile file(path(n));
                  if (file.open(QIODevice::WriteOnly))
                      file.write(content(n));
                  file.close();
                  ++saved_;
                  std::this_thread::sleep_for(every);
              }
          })
    {
    }
    ~FileSaver() { stop(); }
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

    // Stops saving; returns how many files were saved.
    int stop()
    {
        saving_ = false;
        if (thread_.joinable())
            thread_.join();
        return saved_;
    }
    QString path(int n) const { return folder_ + "/saved-" + QString::number(n) + ".txt"; }
    static QByteArray content(int n) { return "saved " + QByteArray::number(n) + "\n"; }

private:
    QString folder_;
    std::atomic<bool> saving_{true};
    std::atomic<int> saved_{0};
    std::thread thread_;
};

} // namespace kelvo::test
