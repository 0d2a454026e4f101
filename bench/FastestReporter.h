#pragma once
// A benchmark reporter that keeps the fastest repetition of each benchmark (the one least
// disturbed by other work on the machine) and hands every run on to the reporter the
// command line asks for (--benchmark_format=console|json|csv), so scripts can read the
// figures. The programs' own summary lines go to standard output after a console table and
// to standard error beside a machine format (summaryStream()).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FastestReporter : public benchmark::BenchmarkReporter
{
public:
    FastestReporter() : m_display(benchmark::CreateDefaultDisplayReporter()) {}

    // Fastest wall-clock and CPU time of each benchmark by its function name (without
    // "/repeats:N"), in the benchmark's own unit.
    std::map<std::string, double> real;
    std::map<std::string, double> cpu;

    bool console() const { return dynamic_cast<benchmark::ConsoleReporter *>(m_display.get()) != nullptr; }
    std::FILE *summaryStream() const { return console() ? stdout : stderr; }
    double fastest(const std::string &name) const
    {
        const auto it = real.find(name);
        return it == real.end() ? 0.0 : it->second;
    }

    bool ReportContext(const Context &context) override { return m_display->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                const std::string name = r.run_name.function_name;
                keepMin(real, name, r.GetAdjustedRealTime());
                keepMin(cpu, name, r.GetAdjustedCPUTime());
            }
        m_display->ReportRuns(runs);
    }
    void Finalize() override { m_display->Finalize(); }

private:
    static void keepMin(std::map<std::string, double> &m, const std::string &name, double v)
    {
        const auto it = m.find(name);
        if (it == m.end() || v < it->second)
            m[name] = v;
    }

    std::unique_ptr<benchmark::BenchmarkReporter> m_display;
};
