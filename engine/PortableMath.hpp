#pragma once
// Elementwise sin, exp, exp2, tan and tanh for systems whose C library has no vector
// math, written once for any lane width: `O` names the vector types and operations of
// one instruction set (VectorMath.hpp's Sse2Ops, VectorMathAvx2.cpp's Avx2Ops). The
// classic single-precision forms: the argument reduced in two or three parts so the
// leading products are exact, then short polynomials; within a few units in the last
// place of the C library's results over the ranges the engine uses. Every width does
// the same operations in the same order, so all give the same bits.

namespace z808::vm::portable {

template <class O>
inline typename O::F select(typename O::F mask, typename O::F a, typename O::F b)
{
    return O::bitOr(O::bitAnd(mask, a), O::andNot(mask, b));
}

// 2^n for whole numbers n in -126..127.
template <class O>
inline typename O::F pow2i(typename O::I n)
{
    return O::asFloat(O::template shiftLeft<23>(O::addi(n, O::seti(127))));
}

// 2^n for n in -252..254, in two halves so neither leaves the exponent's range.
template <class O>
inline typename O::F scaleBy2(typename O::F y, typename O::I n)
{
    const typename O::I half = O::template shiftRight<1>(n);
    return O::mul(O::mul(y, pow2i<O>(half)), pow2i<O>(O::subi(n, half)));
}

// e^r for |r| <= ln 2 / 2.
template <class O>
inline typename O::F expReduced(typename O::F r)
{
    typename O::F y = O::set(1.9875691500e-4f);
    y = O::add(O::mul(y, r), O::set(1.3981999507e-3f));
    y = O::add(O::mul(y, r), O::set(8.3334519073e-3f));
    y = O::add(O::mul(y, r), O::set(4.1665795894e-2f));
    y = O::add(O::mul(y, r), O::set(1.6666665459e-1f));
    y = O::add(O::mul(y, r), O::set(5.0000001201e-1f));
    y = O::mul(y, O::mul(r, r));
    return O::add(O::add(y, r), O::set(1.0f));
}

template <class O>
inline typename O::F exp(typename O::F x)
{
    // Below about -87.3 the result is 0 (the engine flushes subnormals anyway).
    const typename O::F tooSmall = O::less(x, O::set(-87.33654f));
    x = O::min(x, O::set(88.37626f));
    x = O::max(x, O::set(-87.33654f));
    const typename O::I n = O::round(O::mul(x, O::set(1.44269504088896341f)));
    const typename O::F nf = O::toFloat(n);
    typename O::F r = O::sub(x, O::mul(nf, O::set(0.693359375f)));
    r = O::sub(r, O::mul(nf, O::set(-2.12194440e-4f)));
    return O::andNot(tooSmall, scaleBy2<O>(expReduced<O>(r), n));
}

template <class O>
inline typename O::F exp2(typename O::F x)
{
    const typename O::F tooSmall = O::less(x, O::set(-126.0f));
    x = O::min(x, O::set(127.999f));
    x = O::max(x, O::set(-126.0f));
    const typename O::I n = O::round(x);
    const typename O::F f = O::sub(x, O::toFloat(n));  // exact, |f| <= 1/2
    const typename O::F e = expReduced<O>(O::mul(f, O::set(0.693147180559945309f)));
    return O::andNot(tooSmall, scaleBy2<O>(e, n));
}

// x less the nearest multiple j of pi/2, in three parts; j comes back for the quadrant.
template <class O>
inline typename O::F reduceHalfPi(typename O::F x, typename O::I& j)
{
    j = O::round(O::mul(x, O::set(0.636619772367581343f)));
    const typename O::F jf = O::toFloat(j);
    typename O::F r = O::sub(x, O::mul(jf, O::set(1.5703125f)));
    r = O::sub(r, O::mul(jf, O::set(4.837512969970703125e-4f)));
    return O::sub(r, O::mul(jf, O::set(7.54978995489188216e-8f)));
}

// sin and cos of |r| <= pi/4.
template <class O>
inline typename O::F sinReduced(typename O::F r)
{
    const typename O::F z = O::mul(r, r);
    typename O::F y = O::set(-1.9515295891e-4f);
    y = O::add(O::mul(y, z), O::set(8.3321608736e-3f));
    y = O::add(O::mul(y, z), O::set(-1.6666654611e-1f));
    return O::add(O::mul(O::mul(y, z), r), r);
}

template <class O>
inline typename O::F cosReduced(typename O::F r)
{
    const typename O::F z = O::mul(r, r);
    typename O::F y = O::set(2.443315711809948e-5f);
    y = O::add(O::mul(y, z), O::set(-1.388731625493765e-3f));
    y = O::add(O::mul(y, z), O::set(4.166664568298827e-2f));
    y = O::mul(O::mul(y, z), z);
    y = O::sub(y, O::mul(z, O::set(0.5f)));
    return O::add(y, O::set(1.0f));
}

template <class O>
inline typename O::F oddQuadrant(typename O::I j)
{
    return O::asFloat(O::equal(O::andi(j, O::seti(1)), O::seti(1)));
}

template <class O>
inline typename O::F sin(typename O::F x)
{
    typename O::I j;
    const typename O::F r = reduceHalfPi<O>(x, j);
    const typename O::F y = select<O>(oddQuadrant<O>(j), cosReduced<O>(r), sinReduced<O>(r));
    // Quadrants 2 and 3 are the negatives of 0 and 1.
    return O::bitXor(y, O::asFloat(O::template shiftLeft<30>(O::andi(j, O::seti(2)))));
}

template <class O>
inline typename O::F tan(typename O::F x)
{
    typename O::I j;
    const typename O::F r = reduceHalfPi<O>(x, j);
    const typename O::F z = O::mul(r, r);
    typename O::F y = O::set(9.38540185543e-3f);
    y = O::add(O::mul(y, z), O::set(3.11992232697e-3f));
    y = O::add(O::mul(y, z), O::set(2.44301354525e-2f));
    y = O::add(O::mul(y, z), O::set(5.34112807005e-2f));
    y = O::add(O::mul(y, z), O::set(1.33387994085e-1f));
    y = O::add(O::mul(y, z), O::set(3.33331568548e-1f));
    y = O::add(O::mul(O::mul(y, z), r), r);
    // Odd quadrants: tan(r + pi/2) = -1 / tan(r).
    return select<O>(oddQuadrant<O>(j), O::div(O::set(-1.0f), y), y);
}

template <class O>
inline typename O::F tanh(typename O::F x)
{
    const typename O::F sign = O::bitAnd(x, O::asFloat(O::seti(int(0x80000000u))));
    const typename O::F a = O::andNot(O::asFloat(O::seti(int(0x80000000u))), x);
    // Small values: an odd polynomial; larger ones: 1 - 2 / (e^2|x| + 1), which is 1 in
    // single precision beyond 9.
    const typename O::F z = O::mul(x, x);
    typename O::F p = O::set(-5.70498872745e-3f);
    p = O::add(O::mul(p, z), O::set(2.06390887954e-2f));
    p = O::add(O::mul(p, z), O::set(-5.37397155531e-2f));
    p = O::add(O::mul(p, z), O::set(1.33314422036e-1f));
    p = O::add(O::mul(p, z), O::set(-3.33332819422e-1f));
    p = O::add(O::mul(O::mul(p, z), x), x);
    const typename O::F e = exp<O>(O::mul(O::min(a, O::set(9.0f)), O::set(2.0f)));
    typename O::F big = O::sub(O::set(1.0f), O::div(O::set(2.0f), O::add(e, O::set(1.0f))));
    big = O::bitOr(big, sign);
    return select<O>(O::greater(a, O::set(0.625f)), big, p);
}

} // namespace z808::vm::portable
