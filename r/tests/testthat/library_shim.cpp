// The host's library, libKestrafin.so, as the tests call it: loaded by path, and run over the
// project's own test series (tests/support/scenarios.h) or over any values R gives.

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include <R.h>
#include <Rinternals.h>

#include "support/scenarios.h"

namespace {

using Routine = void (*)(const float*, std::int32_t, std::int32_t, float*);

Routine routine = nullptr;

// The routine's outputs as R gets them: NA for the warm-up slots, each float widened exactly.
SEXP outputsOf(const std::vector<float>& values, std::int32_t period)
{
    const auto count = static_cast<std::int32_t>(values.size());
    std::vector<float> results(values.size(), 0.0f);
    routine(values.data(), period, count, results.data());
    SEXP outputs = PROTECT(Rf_allocVector(REALSXP, count));
    for (std::int32_t bar = 0; bar < count; ++bar) {
        REAL(outputs)[bar] = bar < 51 ? NA_REAL : static_cast<double>(results[bar]);
    }
    UNPROTECT(1);
    return outputs;
}

}  // namespace

extern "C" SEXP shim_load(SEXP path)
{
    void* handle = dlopen(CHAR(STRING_ELT(path, 0)), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        Rf_error("cannot load the host's library: %s", dlerror());
    }
    routine = reinterpret_cast<Routine>(dlsym(handle, "Kestrafin"));
    if (routine == nullptr) {
        Rf_error("the host's library exports no Kestrafin");
    }
    return R_NilValue;
}

// Kestrafin over values, each rounded to a float as a host's series is.
extern "C" SEXP shim_kestrafin(SEXP values, SEXP period)
{
    std::vector<float> floats(static_cast<std::size_t>(XLENGTH(values)));
    for (std::size_t at = 0; at < floats.size(); ++at) {
        floats[at] = static_cast<float>(REAL(values)[at]);
    }
    return outputsOf(floats, Rf_asInteger(period));
}

// The test suite's series: a list of (name, values).
extern "C" SEXP shim_scenarios(SEXP count, SEXP seed)
{
    const auto all = kestrafin::test::scenarios(Rf_asInteger(count),
                                                static_cast<std::uint32_t>(Rf_asInteger(seed)));
    SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(all.size())));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(all.size())));
    for (std::size_t at = 0; at < all.size(); ++at) {
        SET_STRING_ELT(names, at, Rf_mkChar(all[at].name.c_str()));
        SEXP values = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(all[at].values.size()));
        SET_VECTOR_ELT(list, at, values);
        for (std::size_t bar = 0; bar < all[at].values.size(); ++bar) {
            REAL(values)[bar] = all[at].values[bar];
        }
    }
    Rf_setAttrib(list, R_NamesSymbol, names);
    UNPROTECT(2);
    return list;
}
